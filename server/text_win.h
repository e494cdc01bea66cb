// The one place where texts cross between the program's UTF-16 and the link's ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::server {

// ANSI form of `text`, at most max_bytes bytes (cut at a whole character), no terminator.
std::string to_ansi(std::u16string_view text, size_t max_bytes);
// UTF-16 form of n ANSI bytes, up to the first zero; at most max_chars characters.
std::u16string from_ansi(const uint8_t* bytes, size_t n, size_t max_chars);

} // namespace orv::server
