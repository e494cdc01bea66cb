// ANSI <-> UTF-16 conversions at the link.
#include "server/text_win.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace orv::server {

namespace {

int ansi_bytes(const wchar_t* w, size_t chars) {
    if (chars == 0) return 0;
    return WideCharToMultiByte(CP_ACP, 0, w, int(chars), nullptr, 0, nullptr, nullptr);
}

// A cut never separates the two halves of a surrogate pair.
size_t whole_chars(std::u16string_view text, size_t chars) {
    if (chars > 0 && chars < text.size() && text[chars - 1] >= 0xD800 && text[chars - 1] < 0xDC00)
        --chars;
    return chars;
}

} // namespace

std::string to_ansi(std::u16string_view text, size_t max_bytes) {
    if (text.empty() || max_bytes == 0) return {};
    auto* w = reinterpret_cast<const wchar_t*>(text.data());
    // Every character gives at least one byte, so no more than max_bytes characters can fit:
    // only that prefix is ever converted. When even it is too long (multi-byte characters),
    // the longest prefix that fits is found by halving, a few conversions of bounded size.
    size_t chars = whole_chars(text, std::min(text.size(), std::min<size_t>(max_bytes, INT32_MAX)));
    int need = ansi_bytes(w, chars);
    if (need < 0) return {};
    if (size_t(need) > max_bytes) {
        size_t lo = 0, hi = chars; // lo fits, hi does not
        while (hi - lo > 1) {
            size_t mid = whole_chars(text, lo + (hi - lo) / 2);
            if (mid <= lo) mid = lo + 1;
            int n = ansi_bytes(w, mid);
            if (n >= 0 && size_t(n) <= max_bytes)
                lo = mid;
            else
                hi = mid;
        }
        chars = whole_chars(text, lo);
        need = ansi_bytes(w, chars);
        if (need <= 0) return {};
    }
    std::string out(size_t(need), '\0');
    if (need > 0)
        WideCharToMultiByte(CP_ACP, 0, w, int(chars), out.data(), need, nullptr, nullptr);
    return out;
}

std::u16string from_ansi(const uint8_t* bytes, size_t n, size_t max_chars) {
    size_t len = 0;
    while (len < n && bytes[len])
        ++len;
    if (len == 0) return {};
    auto* a = reinterpret_cast<const char*>(bytes);
    int need = MultiByteToWideChar(CP_ACP, 0, a, int(len), nullptr, 0);
    if (need <= 0) return {};
    std::u16string out(size_t(need), u'\0');
    MultiByteToWideChar(CP_ACP, 0, a, int(len), reinterpret_cast<wchar_t*>(out.data()), need);
    if (out.size() > max_chars) out.resize(max_chars);
    return out;
}

} // namespace orv::server
