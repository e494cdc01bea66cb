// The texts of the Device Information and Process Info dialogs, without any window: the device's
// system information reply and the connection's screen turned into the lines the dialogs show,
// and the process list's rows. Pure functions; any thread may call them.
#pragma once

#include "link/records.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::client {

// "%d.%02d MB": whole megabytes, then hundredths of a megabyte (the remainder / 10485). A
// remainder of 1048500 bytes or more would compute to 100 and show three digits; it is held at
// 99 so the figure always reads as two decimals.
std::string megabyte_text(uint32_t bytes);

// The processor's name for the device's processor type number; types the table does not know
// show "Unknown (<number>)".
std::string processor_name(uint32_t processor_type);

// A memory figure as megabyte_text shows it, or "more than 4 GB" for one the record could not
// hold (it arrives saturated).
std::string memory_text(uint32_t bytes);

// "Windows 6.1, build 7601" for a desktop or embedded Windows device, "CE 5.0, build 1400" for a
// CE one (a server that leaves the platform byte unused is a CE device).
std::string operating_system_text(const link::SysInfoReply& r);

// What the connection already knows about the device.
struct ScreenFacts {
    std::string device_name;
    uint32_t width = 0, height = 0, bpp = 0;
};

// Every value line of the Device Information dialog, in the dialog's order.
struct DeviceInfoTexts {
    std::string device_id, video_size, video_depth;
    std::string primary_battery, backup_battery, operating_system, cpu, memory_load;
    std::string program_total, program_in_use, program_free;
    std::string storage_total, storage_in_use, storage_free;
};

// The lines from the connection's facts and the bytes of the SYSINFO reply that arrived (empty
// when the device did not answer in time). A line whose field the reply did not reach reads
// "Unavailable", never a figure made of missing bytes; a short reply fills the lines it covers.
// A free figure above its total (a reply that contradicts itself) shows nothing in use rather
// than a wrapped count.
DeviceInfoTexts device_info_texts(const ScreenFacts& screen, std::span<const uint8_t> reply);

// One row of the Process Info list.
struct ProgramRow {
    std::string process; // the process name
    std::string window;  // the main window's title, "<none>" when the program has no window
    uint32_t process_id = 0;
    uint32_t window_handle = 0;
};

// The rows of a GETPROGRAMS reply held as `count` records of 256 bytes in `records`, in record
// order. Records beyond the bytes given are not read; a list is never longer than 256 rows.
std::vector<ProgramRow> program_rows(std::span<const uint8_t> records, uint32_t count);

} // namespace orv::client
