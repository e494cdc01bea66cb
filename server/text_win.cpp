// ANSI <-> UTF-16 conversions at the link.
#include "server/text_win.h"

#include <windows.h>

#include <vector>

namespace orv::server {

std::string to_ansi(std::u16string_view text, size_t max_bytes) {
    if (text.empty() || max_bytes == 0) return {};
    auto* w = reinterpret_cast<const wchar_t*>(text.data());
    int need = WideCharToMultiByte(CP_ACP, 0, w, int(text.size()), nullptr, 0, nullptr, nullptr);
    if (need <= 0) return {};
    std::string out(size_t(need), '\0');
    WideCharToMultiByte(CP_ACP, 0, w, int(text.size()), out.data(), need, nullptr, nullptr);
    // Cut at a character boundary: drop whole characters from the end until it fits.
    size_t chars = text.size();
    while (out.size() > max_bytes && chars > 0) {
        --chars;
        need = WideCharToMultiByte(CP_ACP, 0, w, int(chars), nullptr, 0, nullptr, nullptr);
        out.resize(size_t(need > 0 ? need : 0));
        if (need > 0)
            WideCharToMultiByte(CP_ACP, 0, w, int(chars), out.data(), need, nullptr, nullptr);
    }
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
