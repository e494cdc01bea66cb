// Text at a client's edges. Inside the clients every text is UTF-8. The link carries 8-bit text
// in the device's ANSI code page, taken to be Windows-1252 (the protocol does not say which; the
// server converts with its system's ANSI code page, Windows-1252 on Western systems); a client's
// other side (a terminal, a browser) is converted by that client.
//
// A character the device's code page cannot hold is refused, never replaced: a path or a pasted
// text arrives as typed or not at all. Portable and pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::client {

// Device text (Windows-1252) to UTF-8. The five bytes Windows-1252 leaves undefined become the
// control characters of the same value, as Windows converts them.
std::string device_to_utf8(std::string_view ansi);

// UTF-8 to device text; nullopt when a character has no place in Windows-1252 or the UTF-8 is
// malformed, with `refused` (when given) naming the first such character, e.g. "'Ā' (U+0100)".
std::optional<std::string> utf8_to_device(std::string_view utf8, std::string* refused = nullptr);

// Case folded as the device compares names (ASCII and the Windows-1252 letters), for matching a
// typed name against a listed one.
std::string fold_name(std::string_view utf8);

// One UTF-8 sequence at s[at]: its code point and length, or nullopt for a malformed one.
struct CodePoint {
    uint32_t value;
    size_t length;
};
std::optional<CodePoint> next_code_point(std::string_view s, size_t at);
void append_utf8(std::string& out, uint32_t code_point);

} // namespace orv::client
