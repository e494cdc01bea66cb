// Discovery replies, the table of devices found, and the proxy's list and attach bytes.
#include "viewer/shell/discovery.h"

#include <algorithm>

#include "link/bytes.h"
#include "link/records.h"

namespace orv::shell {

DiscoveryTable::Take DiscoveryTable::take(std::span<const uint8_t> datagram, uint32_t sender) {
    orv::link::DiscoveryReply reply;
    if (!orv::link::decode(datagram, reply)) return Take::not_reply;
    if (std::any_of(devices_.begin(), devices_.end(),
                    [&](const DiscoveredDevice& d) { return d.address == sender; }))
        return Take::known;
    if (devices_.size() >= kMaxDiscovered) return Take::full;
    devices_.push_back({sender, std::move(reply.name), reply.password_required});
    return Take::added;
}

std::string dotted_address(uint32_t a) {
    return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." +
           std::to_string((a >> 16) & 0xFF) + "." + std::to_string(a >> 24);
}

std::optional<uint32_t> proxy_record_count(std::span<const uint8_t, 4> count_bytes) {
    const uint32_t n = orv::link::get_u32(count_bytes.data());
    if (n < 1 || n > kMaxProxyRecords) return std::nullopt;
    return n;
}

std::vector<ProxyRow> proxy_rows(std::span<const uint8_t> records, uint32_t count) {
    std::vector<ProxyRow> rows;
    if (count > kMaxProxyRecords ||
        records.size() != size_t(count) * orv::session::kConnectionRecordSize)
        return rows;
    for (uint32_t i = 0; i < count; ++i) {
        ProxyRow row;
        row.index = i;
        orv::session::decode(records.subspan(size_t(i) * orv::session::kConnectionRecordSize)
                                 .first<orv::session::kConnectionRecordSize>(),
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
    std::array<uint8_t, kAttachRequestSize> out{0x50};
    orv::link::put_u32(out.data() + 1, index);
    return out;
}

std::vector<uint8_t> proxy_secret_opening(std::string_view secret) {
    if (secret.empty()) return {};
    secret = secret.substr(0, kMaxProxySecret);
    std::vector<uint8_t> out{0x4B, uint8_t(secret.size())};
    out.insert(out.end(), secret.begin(), secret.end());
    return out;
}

} // namespace orv::shell
