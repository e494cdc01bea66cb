// Bounded registry reads of the device server.
#include "server/registry_win.h"

#include "server/settings.h"
#include "win/handle.h"

namespace orv::server {

std::optional<std::vector<uint8_t>> registry_raw(HKEY root, const wchar_t* key,
                                                 const wchar_t* value, size_t buffer_bytes) {
    win::RegKey k;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, k.put()) != ERROR_SUCCESS) return std::nullopt;
    std::vector<uint8_t> buf(buffer_bytes);
    DWORD size = DWORD(buffer_bytes);
    LONG r = RegQueryValueExW(k.get(), value, nullptr, nullptr, buf.data(), &size);
    if (r != ERROR_SUCCESS) return std::nullopt;
    buf.resize(size);
    return buf;
}

std::optional<std::u16string> registry_text(HKEY root, const wchar_t* key, const wchar_t* value,
                                            size_t buffer_bytes) {
    auto raw = registry_raw(root, key, value, buffer_bytes);
    if (!raw) return std::nullopt;
    return decode_text_value(*raw, buffer_bytes);
}

} // namespace orv::server
