// The waiting rules of dialled-in devices: see inbound_rules.h.
#include "viewer/shell/inbound_rules.h"

#include <algorithm>

namespace orv::shell {

bool inbound_admits(std::span<const uint32_t> waiting_addresses, uint32_t address) {
    if (waiting_addresses.size() >= kMostWaitingDevices) return false;
    const auto same = std::count(waiting_addresses.begin(), waiting_addresses.end(), address);
    return size_t(same) < kMostWaitingPerAddress;
}

} // namespace orv::shell
