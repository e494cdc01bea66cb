// Windows-1252 and UTF-8 (see device_text.h).
#include "client/device_text.h"

#include <array>
#include <cstdio>

namespace orv::client {
namespace {

// Windows-1252 0x80-0x9F; the undefined five keep their own value.
constexpr std::array<uint16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

uint32_t from_device(uint8_t b) {
    return b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : b;
}

std::optional<uint8_t> to_device(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return uint8_t(cp);
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return uint8_t(0x80 + i);
    return std::nullopt;
}

uint32_t fold(uint32_t cp) {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 0x20;
    switch (cp) {
    case 0x0160:
        return 0x0161; // Š
    case 0x0152:
        return 0x0153; // Œ
    case 0x017D:
        return 0x017E; // Ž
    case 0x0178:
        return 0x00FF; // Ÿ
    default:
        return cp;
    }
}

} // namespace

std::optional<CodePoint> next_code_point(std::string_view s, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    const uint8_t b = byte(at);
    if (b < 0x80) return CodePoint{b, 1};
    size_t n = 0;
    uint32_t cp = 0, least = 0;
    if ((b & 0xE0) == 0xC0)
        n = 2, cp = b & 0x1F, least = 0x80;
    else if ((b & 0xF0) == 0xE0)
        n = 3, cp = b & 0x0F, least = 0x800;
    else if ((b & 0xF8) == 0xF0)
        n = 4, cp = b & 0x07, least = 0x10000;
    else
        return std::nullopt;
    if (at + n > s.size()) return std::nullopt;
    for (size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return CodePoint{cp, n};
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string device_to_utf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi)
        append_utf8(out, from_device(static_cast<uint8_t>(c)));
    return out;
}

std::optional<std::string> utf8_to_device(std::string_view utf8, std::string* refused) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t at = 0; at < utf8.size();) {
        const auto cp = next_code_point(utf8, at);
        const auto b = cp ? to_device(cp->value) : std::nullopt;
        if (!b) {
            if (refused) {
                char code[16];
                if (cp) {
                    std::snprintf(code, sizeof code, "U+%04X", unsigned(cp->value));
                    *refused = "'" + std::string(utf8.substr(at, cp->length)) + "' (" + code + ")";
                } else {
                    std::snprintf(code, sizeof code, "0x%02X", unsigned(uint8_t(utf8[at])));
                    *refused = std::string("a byte that is not UTF-8 (") + code + ")";
                }
            }
            return std::nullopt;
        }
        out += char(*b);
        at += cp->length;
    }
    return out;
}

std::string fold_name(std::string_view utf8) {
    std::string out;
    for (size_t at = 0; at < utf8.size();) {
        const auto cp = next_code_point(utf8, at);
        if (!cp) {
            out += utf8[at++];
            continue;
        }
        append_utf8(out, fold(cp->value));
        at += cp->length;
    }
    return out;
}

} // namespace orv::client
