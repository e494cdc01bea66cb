// Discovery rounds into fleet entries (see lan_source.h).
#include "web/lan_source.h"

#include "client/device_text.h"
#include "link/link_facts.h"
#include "link/records.h"

#include <chrono>

namespace orv::web {

std::optional<uint32_t> parse_ipv4(const std::string& dotted) {
    uint32_t out = 0;
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = pos;
        while (end < dotted.size() && end - pos < 4 && dotted[end] >= '0' && dotted[end] <= '9')
            ++end;
        if (end == pos || end - pos > 3) return std::nullopt;
        const unsigned v = unsigned(std::stoul(dotted.substr(pos, end - pos)));
        if (v > 255) return std::nullopt;
        out |= uint32_t(v) << (8 * i);
        if (i < 3 && (end >= dotted.size() || dotted[end] != '.')) return std::nullopt;
        pos = end + 1;
        if (i == 3 && end != dotted.size()) return std::nullopt;
    }
    return out;
}

std::optional<std::vector<DeviceConfig>> LanSource::round(DatagramSocket& socket) {
    const auto to = parse_ipv4(config_.broadcast);
    const auto request = link::discovery_request();
    if (!to || !socket.send_to(request, *to, link::kDiscoveryPort)) return std::nullopt;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(config_.wait_ms);
    std::vector<DeviceConfig> found;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        // One byte beyond a reply's size, so a longer datagram is seen as not a reply.
        const auto d = socket.receive(link::kDiscoveryReplySize + 1, int(left));
        if (!d) break;
        if (table_.take(d->bytes, d->sender) != client::DiscoveryTable::Take::added) continue;
        const client::DiscoveredDevice& dev = table_.devices().back();
        DeviceConfig c;
        c.name = client::device_to_utf8(dev.name);
        c.address = client::dotted_address(dev.address);
        c.port = link::kDevicePort;
        c.password = config_.password;
        c.reached = "LAN discovery";
        found.push_back(std::move(c));
    }
    return found;
}

} // namespace orv::web
