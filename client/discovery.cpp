// Discovery replies and the table of devices found.
#include "client/discovery.h"

#include <algorithm>

#include "link/records.h"

namespace orv::client {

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

} // namespace orv::client
