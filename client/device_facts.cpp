// Device Information and Process Info texts: see device_facts.h.
#include "client/device_facts.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace orv::client {
namespace {

constexpr char kUnavailable[] = "Unavailable";

// Where each shown field of the 48-byte SYSINFO reply ends: a reply shorter than that lacks it.
constexpr size_t kOsEnd = 12;            // major, minor, build
constexpr size_t kProgramMemoryEnd = 20; // total and free
constexpr size_t kStorageEnd = 36;       // total and free
constexpr size_t kProcessorEnd = 40;
constexpr size_t kMainBatteryEnd = 41;
constexpr size_t kBackupBatteryEnd = 42;
constexpr size_t kPowerSourceEnd = 43;
constexpr size_t kMemoryLoadEnd = 45;
constexpr size_t kPlatformEnd = 46;

struct ProcessorName {
    uint32_t type;
    const char* name;
};

constexpr ProcessorName kProcessors[] = {
    {386, "Intel 386"},
    {486, "Intel 486"},
    {586, "Intel Pentium"},
    {686, "Intel Pentium II"},
    {601, "PowerPC"},
    {603, "PowerPC"},
    {604, "PowerPC"},
    {620, "PowerPC"},
    {3000, "MIPS R3000"},
    {4000, "MIPS R4000"},
    {5000, "MIPS R5000"},
    {103, "Hitachi SH3"},
    {10003, "Hitachi SH3"},
    {10004, "Hitachi SH3"},
    {104, "Hitachi SH4"},
    {10005, "Hitachi SH4"},
    {21064, "DEC Alpha"},
    {1824, "Intel StrongARM/XScale"},
    {2080, "Intel StrongARM/XScale"},
    {2336, "Intel StrongARM/XScale"},
    {2577, "Intel StrongARM/XScale"},
    {70001, "Intel StrongARM/XScale"},
    // Processors of the desktop and embedded Windows machines the server also runs on.
    {2200, "Intel Itanium"},
    {8664, "x64 (AMD64)"},
};

__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
    char text[64];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

std::string battery_text(uint8_t level) {
    return level == 255 ? kUnavailable : format("%u%%", unsigned(level));
}

std::string in_use_text(uint32_t total, uint32_t free) {
    if (total == link::kSaturatedFigure || free == link::kSaturatedFigure) return kUnavailable;
    return megabyte_text(free > total ? 0 : total - free);
}

} // namespace

std::string megabyte_text(uint32_t bytes) {
    const uint32_t hundredths = std::min<uint32_t>((bytes % 1048576u) / 10485u, 99u);
    return format("%u.%02u MB", unsigned(bytes / 1048576u), unsigned(hundredths));
}

// A figure the record could not hold arrives saturated: its true value is only known to be large.
std::string memory_text(uint32_t bytes) {
    return bytes == link::kSaturatedFigure ? "more than 4 GB" : megabyte_text(bytes);
}

std::string operating_system_text(const link::SysInfoReply& r) {
    const char* family = r.platform == link::kPlatformNt ? "Windows" : "CE";
    return format("%s %u.%u, build %u", family, unsigned(r.os_major), unsigned(r.os_minor),
                  unsigned(r.os_build));
}

std::string processor_name(uint32_t processor_type) {
    for (const ProcessorName& p : kProcessors)
        if (p.type == processor_type) return p.name;
    return format("Unknown (%u)", unsigned(processor_type));
}

DeviceInfoTexts device_info_texts(const ScreenFacts& screen, std::span<const uint8_t> reply) {
    DeviceInfoTexts t;
    t.device_id = screen.device_name;
    t.video_size = format("%u x %u", unsigned(screen.width), unsigned(screen.height));
    // 32 bits of depth count more colours than a 32-bit figure holds.
    const uint64_t colours = screen.bpp < 64 ? uint64_t(1) << screen.bpp : 0;
    t.video_depth = format("%u (%" PRIu64 " colors)", unsigned(screen.bpp), colours);

    // The reply decoded from a zero-padded copy; `has` tells which fields really arrived.
    std::array<uint8_t, link::kSysInfoReplySize> whole{};
    const size_t got = std::min(reply.size(), whole.size());
    std::copy_n(reply.begin(), got, whole.begin());
    link::SysInfoReply r;
    link::decode(whole, r);
    auto has = [got](size_t end) { return got >= end; };
    auto line = [&](size_t end, std::string text) { return has(end) ? text : kUnavailable; };

    t.primary_battery = line(kMainBatteryEnd, battery_text(r.main_battery));
    if (has(kPowerSourceEnd) && (r.charging == 1 || r.charging == 2))
        t.primary_battery += " (charging)";
    t.backup_battery = line(kBackupBatteryEnd, battery_text(r.backup_battery));
    // A CE device's version is CE's own; a desktop or embedded Windows machine says so.
    if (!has(kPlatformEnd)) r.platform = 0;
    t.operating_system = line(kOsEnd, operating_system_text(r));
    t.cpu = line(kProcessorEnd, processor_name(r.processor_type));
    t.memory_load = line(kMemoryLoadEnd, format("%u%%", unsigned(r.memory_load)));
    t.program_total = line(kProgramMemoryEnd, memory_text(r.total_physical));
    t.program_in_use = line(kProgramMemoryEnd, in_use_text(r.total_physical, r.available_physical));
    t.program_free = line(kProgramMemoryEnd, memory_text(r.available_physical));
    t.storage_total = line(kStorageEnd, memory_text(r.object_store_size));
    t.storage_in_use = line(kStorageEnd, in_use_text(r.object_store_size, r.object_store_free));
    t.storage_free = line(kStorageEnd, memory_text(r.object_store_free));
    return t;
}

std::vector<ProgramRow> program_rows(std::span<const uint8_t> records, uint32_t count) {
    const size_t whole = records.size() / link::kProgramRecordSize;
    const size_t n = std::min({size_t(count), whole, size_t(link::kMaxPrograms)});
    std::vector<ProgramRow> rows;
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        link::ProgramRecord rec;
        if (!link::decode(records.subspan(i * link::kProgramRecordSize, link::kProgramRecordSize),
                          rec))
            break;
        ProgramRow row;
        row.process = rec.exe_name;
        row.window = rec.window == 0 ? "<none>" : rec.window_title;
        row.process_id = rec.process_id;
        row.window_handle = rec.window;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace orv::client
