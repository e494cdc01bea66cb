// The one place where texts cross between the programs' UTF-16 and the link's ANSI code page
// (CP_ACP, the code page of the machine the program runs on).
//
// Contract, for both directions:
// - a length bound cuts at a whole character: never inside a double-byte character of the ANSI
//   side nor between the two halves of a surrogate pair on the UTF-16 side;
// - a character the other side cannot show becomes the code page's default character (usually
//   '?'); nothing fails on odd input, the result is empty at worst. Toward ANSI there is no
//   best-fit mapping: a look-alike such as the fullwidth reverse solidus U+FF3C becomes '?',
//   never '\\', so a name can never turn into a path step on the other side;
// - no terminator is added; the ANSI side is read up to its first zero byte.
// The cost is one conversion call, or a few more (log n) when the result must be cut.
//
// Thread use: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orv::win {

inline constexpr size_t kNoLimit = SIZE_MAX;

// ANSI form of text, at most max_bytes bytes.
std::string to_ansi(std::wstring_view text, size_t max_bytes = kNoLimit);
std::string to_ansi(std::u16string_view text, size_t max_bytes = kNoLimit);

// The ANSI form of a name that must stay the same name on the other side (a folder listing's
// file names): nullopt when any character has no form of its own in the code page, or when the
// whole name does not fit in max_bytes (a cut name would name another file).
std::optional<std::string> to_ansi_exact(std::u16string_view text, size_t max_bytes = kNoLimit);

// UTF-16 form of the ANSI bytes up to the first zero byte (or all of them), at most max_chars
// UTF-16 code units.
std::wstring to_wide(std::string_view ansi, size_t max_chars = kNoLimit);
std::u16string to_utf16(std::string_view ansi, size_t max_chars = kNoLimit);
inline std::u16string to_utf16(std::span<const uint8_t> ansi, size_t max_chars = kNoLimit) {
    return to_utf16(std::string_view(reinterpret_cast<const char*>(ansi.data()), ansi.size()),
                    max_chars);
}

} // namespace orv::win
