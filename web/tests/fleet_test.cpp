// The fleet's table as relays list their devices: a device joins when first listed and leaves
// when its relay stops listing it; other relays' devices and the address file's stay.
#include "web/fleet.h"

#include <gtest/gtest.h>

#include <set>

namespace orv::web {
namespace {

DeviceConfig on_relay(const std::string& relay, const std::string& name) {
    DeviceConfig c;
    c.name = name;
    c.address = "127.0.0.1";
    c.port = 1900;
    c.reached = "relay " + relay;
    c.via_relay = true;
    return c;
}

std::set<std::string> names(const Fleet& f) {
    std::set<std::string> out;
    for (const DeviceStatus& s : f.statuses())
        out.insert(s.name);
    return out;
}

TEST(FleetRelays, ADeviceTheRelayNoLongerListsLeavesTheWall) {
    Fleet f; // not started: the table alone, no device threads
    DeviceConfig fixed;
    fixed.name = "Dock";
    fixed.address = "10.0.0.9";
    f.add(fixed);
    f.take_relay_list("site", {on_relay("site", "Panel A"), on_relay("site", "Panel B")});
    f.take_relay_list("yard", {on_relay("yard", "Panel A")});
    EXPECT_EQ(names(f), (std::set<std::string>{"Dock", "Panel A", "Panel B"}));
    ASSERT_EQ(f.statuses().size(), 4u);
    std::string a_id;
    for (const DeviceStatus& s : f.statuses())
        if (s.name == "Panel A" && s.reached.starts_with("relay site")) a_id = s.id;

    f.take_relay_list("site", {on_relay("site", "Panel B")});
    EXPECT_EQ(f.statuses().size(), 3u); // yard's Panel A and the address file's device stay
    EXPECT_EQ(f.find(a_id), nullptr);

    f.take_relay_list("site", {on_relay("site", "Panel B"), on_relay("site", "Panel A")});
    EXPECT_EQ(f.statuses().size(), 4u);
    EXPECT_EQ(f.find(a_id), nullptr); // back under a new id: nothing stale reaches it
    f.take_relay_list("site", {on_relay("site", "Panel B")});
    f.take_relay_list("site", {});
    EXPECT_EQ(names(f), (std::set<std::string>{"Dock", "Panel A"}));
}

} // namespace
} // namespace orv::web
