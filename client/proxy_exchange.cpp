// The proxy's list, attach and secret bytes (see proxy_exchange.h).
#include "client/proxy_exchange.h"

#include "client/discovery.h"
#include "link/bytes.h"

namespace orv::client {

std::optional<uint32_t> proxy_record_count(std::span<const uint8_t, 4> count_bytes) {
    const uint32_t n = orv::link::get_u32(count_bytes.data());
    if (n < 1 || n > kMaxProxyRecords) return std::nullopt;
    return n;
}

std::vector<ProxyRow> proxy_rows(std::span<const uint8_t> records, uint32_t count) {
    std::vector<ProxyRow> rows;
    if (count > kMaxProxyRecords || records.size() != size_t(count) * kConnectionRecordSize)
        return rows;
    for (uint32_t i = 0; i < count; ++i) {
        ProxyRow row;
        row.index = i;
        decode(records.subspan(size_t(i) * kConnectionRecordSize).first<kConnectionRecordSize>(),
               row.record);
        if (row.record.link == 0 || row.record.name[0] == 0) continue;
        row.name = std::string(row.record.device_name());
        row.connection =
            row.record.attached ? dotted_address(row.record.address) : std::string("Available");
        rows.push_back(std::move(row));
    }
    return rows;
}

std::array<uint8_t, kAttachRequestSize> proxy_attach_request(uint32_t index) {
    std::array<uint8_t, kAttachRequestSize> out{kProxyAttachRequest};
    orv::link::put_u32(out.data() + 1, index);
    return out;
}

std::vector<uint8_t> proxy_secret_opening(std::string_view secret) {
    if (secret.empty()) return {};
    secret = secret.substr(0, kMaxProxySecret);
    std::vector<uint8_t> out{kProxySecretIntro, uint8_t(secret.size())};
    out.insert(out.end(), secret.begin(), secret.end());
    return out;
}

} // namespace orv::client
