// Reading rules of the server's settings: raw registry bytes to values, texts to numbers.
#include "server/settings.h"

namespace orv::server {

std::optional<uint32_t> decode_dword_value(std::span<const uint8_t> raw) {
    if (raw.empty() || raw.size() > 4) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = 0; i < raw.size(); ++i)
        v |= uint32_t(raw[i]) << (8 * i);
    return v;
}

std::optional<std::u16string> decode_text_value(std::span<const uint8_t> raw, size_t buffer_bytes) {
    if (raw.size() > buffer_bytes) return std::nullopt;
    std::u16string s;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        char16_t c = char16_t(raw[i] | (raw[i + 1] << 8));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

uint32_t effective_idle_limit(uint32_t stored_seconds) {
    if (stored_seconds == 0) return kDefaultIdleLimitSeconds;
    return stored_seconds < kMinIdleLimitSeconds ? kMinIdleLimitSeconds : stored_seconds;
}

uint32_t parse_decimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    uint64_t v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + uint64_t(text[i] - u'0');
        if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    }
    return uint32_t(v);
}

std::optional<uint32_t> parse_ipv4(std::u16string_view text) {
    uint32_t bytes[4] = {};
    size_t part = 0, digits = 0;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9') {
            bytes[part] = bytes[part] * 10 + uint32_t(c - u'0');
            if (++digits > 3 || bytes[part] > 255) return std::nullopt;
        } else if (c == u'.' && digits > 0 && part < 3) {
            ++part;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    if (part != 3 || digits == 0) return std::nullopt;
    // Network order: the first part is the lowest byte in memory.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (bytes[3] << 24);
}

std::u16string choose_device_name(const std::optional<std::u16string>& device_name,
                                  const std::optional<std::u16string>& ident_name) {
    if (device_name && !device_name->empty()) return *device_name;
    if (ident_name && !ident_name->empty()) return *ident_name;
    return u"No Name";
}

} // namespace orv::server
