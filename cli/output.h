// What orv prints on standard output: plain text for people (one record a line, tab-free
// columns) or, with --json, one JSON document per command. Pure formatting; tested on a table.
#pragma once

#include "link/records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orv::cli {

// A JSON string literal (quotes included) of orv's UTF-8 text, in ASCII: every character beyond
// it as \uXXXX (a pair beyond U+FFFF), a byte that is not UTF-8 as \u00XX of its value.
std::string json_string(const std::string& s);

// A device's text as the plain forms print it on a terminal: control characters (C0, DEL and
// U+0080-U+009F) are shown escaped as \xNN or \u00NN, so a name cannot move the cursor, clear
// the screen, retitle the window or hide itself behind a carriage return.
std::string shown_text(const std::string& s);

struct FoundDevice {
    std::string name;
    std::string address;
    bool password_required = false;
};

// FILETIME (100 ns ticks since 1601) as "YYYY-MM-DD hh:mm:ss" UTC; "-" for 0.
std::string filetime_text(uint32_t low, uint32_t high);

std::string format_devices(const std::vector<FoundDevice>& devices, bool json);
std::string format_info(const link::DeviceInfoBlock& info, const link::SysInfoReply& sys,
                        bool json);
std::string format_listing(const std::string& folder, const std::vector<link::DirEntry>& entries,
                           bool json);
std::string format_programs(const std::vector<link::ProgramRecord>& programs, bool json);
// A finished transfer or screenshot: "what" names it (push, pull, screenshot).
std::string format_done(const std::string& what, const std::string& from, const std::string& to,
                        uint64_t bytes, double seconds, bool json);
// The one line a failed command ends with, on standard error: "orv: MESSAGE", or with --json
// {"ok":false,"exit":CODE,"error":"MESSAGE"}.
std::string format_error(int code, const std::string& message, bool json);

// Commands that only report success (rm, mv, tap, ...): nothing in text form, {"ok":true} in JSON.
std::string format_ok(bool json);

// The progress line drawn on a terminal: "\r[#####.....]  42%  1.2 MB/3.0 MB".
std::string progress_line(uint64_t done, uint64_t total, int width = 30);

} // namespace orv::cli
