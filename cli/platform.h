// What orv needs from the operating system, behind one portable header: opening a link to a
// target (TCP or serial at 115200 baud 8N1, the device's line settings), LAN discovery, and
// whether standard error is a terminal. platform_posix.cpp (Linux) and platform_win.cpp
// (Winsock, COM ports) implement it; nothing else in orv includes a system header.
#pragma once

#include "cli/link_io.h"
#include "cli/options.h"
#include "cli/outcome.h"
#include "cli/output.h"

#include <memory>
#include <string>
#include <vector>

namespace orv::cli {

// Opens the link; on failure returns nullptr and sets `failure` (connection failure or time-out).
std::unique_ptr<Link> open_link(const Target& target, int timeout_ms, Failure& failure);

// Broadcasts the discovery request to `broadcast`:1903 once a second for `wait_ms` and collects
// the well-formed replies, one per sender address.
Failure discover(const std::string& broadcast, int wait_ms, std::vector<FoundDevice>& found);

bool stderr_is_terminal();

} // namespace orv::cli
