// What orv needs from the operating system, behind one portable header: opening a link to a
// target (TCP or serial at 115200 baud 8N1, the device's line settings), LAN discovery, and
// whether standard error is a terminal. platform_posix.cpp (Linux) and platform_win.cpp
// (Winsock, COM ports) implement it; nothing else in orv includes a system header.
#pragma once

#include "cli/device.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/output.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::cli {

// Opens the link; on failure returns nullptr and sets `failure` (connection failure or time-out).
std::unique_ptr<ByteStream> open_link(const Target& target, int timeout_ms, Failure& failure);

// Broadcasts the discovery request to `broadcast`:1903 once a second for `wait_ms` and collects
// the well-formed replies, one per sender address.
Failure discover(const std::string& broadcast, int wait_ms, std::vector<FoundDevice>& found);

bool stderr_is_terminal();

// The user's side of text: arguments, standard input and output in the encoding of the user's
// system (POSIX: the locale's character set, the C locale's taken as UTF-8; Windows: the ANSI code
// page for arguments, the console's for input and output) and orv's UTF-8. A text that is not
// valid in that encoding gives nullopt; output shows a character the terminal cannot as '?'.
std::optional<std::string> argument_to_utf8(const std::string& s);
std::optional<std::string> input_to_utf8(const std::string& s);
std::string utf8_to_terminal(const std::string& s);
// The terminal's encoding by name, for messages; whether it is UTF-8 (nothing to convert).
std::string terminal_encoding();
bool terminal_is_utf8();

} // namespace orv::cli
