// Small registry helpers of the device server: raw value reads bounded by a reading buffer, and
// the settings key's name. The reading rules themselves are in settings.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::server {

inline constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\NORVAX\\Orvane";

// The raw bytes of a value, whatever its type, read with a buffer of `buffer_bytes`; nothing when
// the key or value is missing or the value does not fit the buffer.
std::optional<std::vector<uint8_t>> registry_raw(HKEY root, const wchar_t* key,
                                                 const wchar_t* value, size_t buffer_bytes);
// A text value read with a buffer of `buffer_bytes` (see decode_text_value).
std::optional<std::u16string> registry_text(HKEY root, const wchar_t* key, const wchar_t* value,
                                            size_t buffer_bytes);

inline const wchar_t* wide(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}
inline std::u16string u16(const wchar_t* s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s));
}

} // namespace orv::server
