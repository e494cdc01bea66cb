// Text and JSON forms of orv's results (see output.h).
#include "cli/output.h"

#include "cli/device.h"

#include <cstdio>

namespace orv::cli {
namespace {

std::string size_text(uint64_t n) {
    char b[32];
    if (n >= 1048576)
        std::snprintf(b, sizeof b, "%.1f MB", double(n) / 1048576.0);
    else if (n >= 1024)
        std::snprintf(b, sizeof b, "%.1f KB", double(n) / 1024.0);
    else
        std::snprintf(b, sizeof b, "%llu B", static_cast<unsigned long long>(n));
    return b;
}

std::string field(const char* key, const std::string& json_value) {
    return std::string("\"") + key + "\":" + json_value;
}
std::string num(uint64_t v) {
    return std::to_string(v);
}

} // namespace

std::string shown_text(const std::string& s) {
    std::string o;
    o.reserve(s.size());
    char b[8];
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const unsigned char next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(b, sizeof b, "\\x%02x", c);
            o += b;
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // U+0080-U+009F: the 8-bit control characters, which some terminals obey too.
            std::snprintf(b, sizeof b, "\\u%04x", next);
            o += b;
            ++i;
        } else {
            o += char(c);
        }
    }
    return o;
}

std::string json_string(const std::string& s) {
    std::string o = "\"";
    char b[16];
    for (size_t at = 0; at < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[at]);
        const auto cp = next_code_point(s, at);
        // A byte that is not UTF-8 counts as the Latin-1 character of its value.
        const uint32_t v = cp ? cp->value : c;
        at += cp ? cp->length : 1;
        if (v == '"' || v == '\\') {
            o += '\\';
            o += char(v);
        } else if (v == '\n') {
            o += "\\n";
        } else if (v == '\r') {
            o += "\\r";
        } else if (v == '\t') {
            o += "\\t";
        } else if (v >= 0x20 && v < 0x7F) {
            o += char(v);
        } else if (v < 0x10000) {
            std::snprintf(b, sizeof b, "\\u%04x", unsigned(v));
            o += b;
        } else {
            const uint32_t u = v - 0x10000;
            std::snprintf(b, sizeof b, "\\u%04x\\u%04x", unsigned(0xD800 + (u >> 10)),
                          unsigned(0xDC00 + (u & 0x3FF)));
            o += b;
        }
    }
    return o + "\"";
}

std::string filetime_text(uint32_t low, uint32_t high) {
    const uint64_t ticks = uint64_t(high) << 32 | low;
    if (ticks == 0) return "-";
    const int64_t seconds = int64_t(ticks / 10000000) - 11644473600ll; // 1601 -> 1970
    // Civil date from days since 1970 (proleptic Gregorian).
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t rest = seconds - days * 86400;
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    char b[128];
    std::snprintf(b, sizeof b, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return b;
}

std::string format_devices(const std::vector<FoundDevice>& devices, bool json) {
    std::string o;
    if (json) {
        o = "[";
        for (size_t i = 0; i < devices.size(); ++i) {
            const auto& d = devices[i];
            o += (i ? "," : "") + std::string("{") + field("name", json_string(d.name)) + "," +
                 field("address", json_string(d.address)) + "," +
                 field("password", d.password_required ? "true" : "false") + "}";
        }
        return o + "]\n";
    }
    for (const auto& d : devices)
        o += d.address + "  " + (d.password_required ? "password" : "open    ") + "  " +
             shown_text(d.name) + "\n";
    return o;
}

std::string format_info(const link::DeviceInfoBlock& info, const link::SysInfoReply& s, bool json) {
    const std::string os = num(s.os_major) + "." + num(s.os_minor) + "." + num(s.os_build);
    if (json) {
        return "{" + field("name", json_string(info.name)) + "," + field("width", num(info.width)) +
               "," + field("height", num(info.height)) + "," +
               field("bits_per_pixel", num(info.bpp)) + "," +
               field("orientation", num(info.orientation)) + "," +
               field("password", info.password_required ? "true" : "false") + "," +
               field("os_version", json_string(os)) + "," +
               field("processor_type", num(s.processor_type)) + "," +
               field("processors", num(s.processors)) + "," +
               field("memory_total", num(s.total_physical)) + "," +
               field("memory_available", num(s.available_physical)) + "," +
               field("memory_load", num(s.memory_load)) + "," +
               field("store_size", num(s.object_store_size)) + "," +
               field("store_free", num(s.object_store_free)) + "}\n";
    }
    return "name:        " + shown_text(info.name) + "\n" + "screen:      " + num(info.width) +
           "x" + num(info.height) + ", " + num(info.bpp) + " bits per pixel, turned " +
           num(info.orientation) + "\n" +
           "password:    " + (info.password_required ? "required" : "not required") + "\n" +
           "system:      " + os + ", processor type " + num(s.processor_type) + ", " +
           num(s.processors) + " processor(s)\n" +
           "memory:      " + size_text(s.available_physical) + " free of " +
           size_text(s.total_physical) + " (load " + num(s.memory_load) + "%)\n" +
           "store:       " + size_text(s.object_store_free) + " free of " +
           size_text(s.object_store_size) + "\n";
}

std::string format_listing(const std::string& folder, const std::vector<link::DirEntry>& entries,
                           bool json) {
    std::string o;
    if (json) {
        o = "{" + field("folder", json_string(folder)) + ",\"entries\":[";
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            o +=
                (i ? "," : "") + std::string("{") + field("name", json_string(e.name)) + "," +
                field("folder", (e.attributes & link::kAttributeDirectory) ? "true" : "false") +
                "," + field("size", num(e.size)) + "," + field("attributes", num(e.attributes)) +
                "," +
                field("modified", json_string(filetime_text(e.write_time_low, e.write_time_high))) +
                "}";
        }
        return o + "]}\n";
    }
    for (const auto& e : entries) {
        const bool dir = e.attributes & link::kAttributeDirectory;
        char b[32];
        std::snprintf(b, sizeof b, "%12lu", static_cast<unsigned long>(e.size));
        o += std::string(dir ? "d " : "- ") + (dir ? std::string(12, ' ') : std::string(b)) + "  " +
             filetime_text(e.write_time_low, e.write_time_high) + "  " + shown_text(e.name) +
             (dir ? "\\" : "") + "\n";
    }
    return o;
}

std::string format_programs(const std::vector<link::ProgramRecord>& programs, bool json) {
    std::string o;
    if (json) {
        o = "[";
        for (size_t i = 0; i < programs.size(); ++i) {
            const auto& p = programs[i];
            o += (i ? "," : "") + std::string("{") + field("pid", num(p.process_id)) + "," +
                 field("window", num(p.window)) + "," + field("exe", json_string(p.exe_name)) +
                 "," + field("title", json_string(p.window_title)) + "}";
        }
        return o + "]\n";
    }
    o = "     PID      WINDOW  EXE                       TITLE\n";
    for (const auto& p : programs) {
        char b[64];
        std::snprintf(b, sizeof b, "%8lu  0x%08lx  ", static_cast<unsigned long>(p.process_id),
                      static_cast<unsigned long>(p.window));
        std::string exe = shown_text(p.exe_name);
        if (exe.size() < 24) exe.resize(24, ' ');
        o += b + exe + "  " + shown_text(p.window_title) + "\n";
    }
    return o;
}

std::string format_done(const std::string& what, const std::string& from, const std::string& to,
                        uint64_t bytes, double seconds, bool json) {
    char rate[64] = "";
    if (json) {
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.3f", seconds);
        return "{" + field("command", json_string(what)) + "," + field("from", json_string(from)) +
               "," + field("to", json_string(to)) + "," + field("bytes", num(bytes)) + "," +
               field("seconds", secs) + "}\n";
    }
    if (seconds > 0 && bytes > 0)
        std::snprintf(rate, sizeof rate, ", %s/s",
                      size_text(uint64_t(double(bytes) / seconds)).c_str());
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f s", seconds);
    return from + " -> " + to + ": " + size_text(bytes) + " in " + secs + rate + "\n";
}

std::string format_error(int code, const std::string& message, bool json) {
    if (json)
        return "{\"ok\":false,\"exit\":" + std::to_string(code) +
               ",\"error\":" + json_string(message) + "}\n";
    return "orv: " + message + "\n";
}

std::string format_ok(bool json) {
    return json ? "{\"ok\":true}\n" : "";
}

std::string progress_line(uint64_t done, uint64_t total, int width) {
    std::string bar;
    if (total > 0) {
        const uint64_t shown = done > total ? total : done;
        const int filled = int(shown * uint64_t(width) / total);
        bar = "[" + std::string(size_t(filled), '#') + std::string(size_t(width - filled), '.') +
              "] ";
        char pct[16];
        std::snprintf(pct, sizeof pct, "%3d%%  ", int(shown * 100 / total));
        return "\r" + bar + pct + size_text(done) + "/" + size_text(total);
    }
    return "\r" + size_text(done);
}

} // namespace orv::cli
