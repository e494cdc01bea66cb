// ANSI <-> UTF-16 conversions (see text.h).
#include "win/text.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace orv::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");

namespace {

bool high_surrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool utf8_page() {
    return GetACP() == CP_UTF8;
}

// No best fit: a character without a form of its own becomes the default character. UTF-8 takes
// neither this flag nor a used-default answer; it has a form for every character.
DWORD narrow_flags() {
    return utf8_page() ? 0 : WC_NO_BEST_FIT_CHARS;
}

int ansi_bytes(const wchar_t* w, int chars) {
    if (chars == 0) return 0;
    return WideCharToMultiByte(CP_ACP, narrow_flags(), w, chars, nullptr, 0, nullptr, nullptr);
}

std::string narrow(const wchar_t* w, size_t size, size_t max_bytes) {
    int chars = int(std::min<size_t>(size, INT_MAX));
    int need = ansi_bytes(w, chars);
    if (need <= 0 || max_bytes == 0) return {};
    if (size_t(need) > max_bytes) {
        // The longest prefix that fits: bytes grow with characters, so halve the range.
        int lo = 0, hi = chars;
        while (hi - lo > 1) {
            int mid = lo + (hi - lo) / 2;
            int n = ansi_bytes(w, mid);
            if (n > 0 && size_t(n) <= max_bytes)
                lo = mid;
            else
                hi = mid;
        }
        if (lo > 0 && high_surrogate(w[lo - 1])) --lo;
        chars = lo;
        need = ansi_bytes(w, chars);
        if (need <= 0) return {};
    }
    std::string out(size_t(need), '\0');
    int done =
        WideCharToMultiByte(CP_ACP, narrow_flags(), w, chars, out.data(), need, nullptr, nullptr);
    out.resize(size_t(std::max(done, 0)));
    return out;
}

std::wstring widen(std::string_view ansi, size_t max_chars) {
    size_t len = std::min(ansi.find('\0'), ansi.size());
    int bytes = int(std::min<size_t>(len, INT_MAX));
    if (bytes == 0 || max_chars == 0) return {};
    int need = MultiByteToWideChar(CP_ACP, 0, ansi.data(), bytes, nullptr, 0);
    if (need <= 0) return {};
    std::wstring out(size_t(need), L'\0');
    int done = MultiByteToWideChar(CP_ACP, 0, ansi.data(), bytes, out.data(), need);
    out.resize(size_t(std::max(done, 0)));
    if (out.size() > max_chars) {
        size_t keep = max_chars;
        if (high_surrogate(out[keep - 1])) --keep;
        out.resize(keep);
    }
    return out;
}

} // namespace

std::string to_ansi(std::wstring_view text, size_t max_bytes) {
    return narrow(text.data(), text.size(), max_bytes);
}

std::string to_ansi(std::u16string_view text, size_t max_bytes) {
    return narrow(reinterpret_cast<const wchar_t*>(text.data()), text.size(), max_bytes);
}

std::optional<std::string> to_ansi_exact(std::u16string_view text, size_t max_bytes) {
    const auto* w = reinterpret_cast<const wchar_t*>(text.data());
    const int chars = int(std::min<size_t>(text.size(), INT_MAX));
    if (size_t(chars) != text.size()) return std::nullopt;
    if (chars == 0) return std::string();
    // UTF-8 fails on a lone surrogate instead of writing U+FFFD.
    const DWORD flags = utf8_page() ? DWORD(WC_ERR_INVALID_CHARS) : DWORD(WC_NO_BEST_FIT_CHARS);
    BOOL used_default = FALSE;
    BOOL* used = utf8_page() ? nullptr : &used_default;
    const int need = WideCharToMultiByte(CP_ACP, flags, w, chars, nullptr, 0, nullptr, used);
    if (need <= 0 || used_default || size_t(need) > max_bytes) return std::nullopt;
    std::string out(size_t(need), '\0');
    const int done = WideCharToMultiByte(CP_ACP, flags, w, chars, out.data(), need, nullptr, used);
    if (done != need || used_default) return std::nullopt;
    return out;
}

std::wstring to_wide(std::string_view ansi, size_t max_chars) {
    return widen(ansi, max_chars);
}

std::u16string to_utf16(std::string_view ansi, size_t max_chars) {
    std::wstring w = widen(ansi, max_chars);
    return std::u16string(reinterpret_cast<const char16_t*>(w.data()), w.size());
}

} // namespace orv::win
