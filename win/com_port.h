// The one set-up of a serial port for the link, for both ends. The line is always 115200 baud,
// 8 data bits, no parity, one stop bit, binary, no flow control, abort on error; the read
// time-outs are always 100 ms between bytes, 1 ms per byte plus 1000 ms in total, so a read with
// nothing to read returns 0 bytes after about a second. What differs between the device server
// and the viewer, and between a COM port and a USB serial port, is a parameter:
//
//   queue_bytes      driver queues (SetupComm, input and output): server 16384, viewer 65536
//   set_line         purge both queues and set the line above (COM ports); a USB serial port
//                    keeps the settings of its driver
//   write_timeout    1 ms per byte plus 1000 ms for a write (the viewer), or none (the server)
//   raise_modem_lines  raise DTR and RTS: the server on COM only, the viewer on both kinds
//
// Steps run in this order: queues, line, time-outs, modem lines; every step runs even when an
// earlier one was refused. Ports without modem lines (pseudo-terminals among them) refuse DTR
// and RTS; that is not a failure.
//
// Thread use: call on the port before it is shared (right after CreateFile).
#pragma once

#include <windows.h>

#include <cstdint>

namespace orv::win {

struct ComPortSetup {
    uint32_t queue_bytes = 16384;
    bool set_line = true;
    bool write_timeout = false;
    bool raise_modem_lines = true;
};

// The device server's port: COM ports get the line and the modem lines, the USB port neither.
constexpr ComPortSetup device_port_setup(bool com_port) {
    return {16384, com_port, false, com_port};
}
// The viewer's port: the line on COM ports only; write time-out and modem lines on both kinds.
constexpr ComPortSetup viewer_port_setup(bool com_port) {
    return {65536, com_port, true, true};
}

// Purges both queues and sets the line (115200 8N1 binary, no DTR/RTS/DSR flow control, abort
// on error, the other DCB fields as the port had them). False when the port refuses the line.
bool set_com_line(HANDLE port);

// Sets the port up as described above. False only when set_line was asked and refused.
bool configure_com_port(HANDLE port, const ComPortSetup& setup);

} // namespace orv::win
