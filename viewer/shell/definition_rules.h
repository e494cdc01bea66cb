// What the connection manager and the definition dialog decide about stored definitions, as plain
// functions: which fields a link kind uses, which ports it accepts, when a definition is already
// connected (one COM port, one ActiveSync link, one WAN address at a time), the list's texts, and
// the edits of the definition list (delete, clone, rename) with the window records that point into
// it. Portable; the GUI thread calls them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/shell/settings.h"

namespace orv::shell {

// The link kinds as the definitions store them.
enum DefinitionKind : uint32_t {
    kKindIrda = 0,
    kKindSerial = 1,
    kKindUsb = 2,
    kKindActiveSync = 3,
    kKindWan = 4,
    kKindLan = 5,
    kKindProxy = 6,
    kKindInbound = 7,
};
constexpr uint32_t kKindCount = 8;

// The dialog's fields for one kind: whether the port edit and the address control are enabled,
// and the port filled in when the user picks the kind (none: the port edit keeps its text).
struct KindFields {
    bool port = false;
    bool address = false;
    std::optional<uint32_t> usual_port;
};
KindFields kind_fields(uint32_t kind);

// The message of a port the kind refuses (nullopt: accepted). Ports of kinds that do not use one
// are stored as they are. TCP ports end at 65535, so 65536 is refused for proxy and inbound.
std::optional<std::string_view> port_problem(uint32_t kind, uint32_t port);

// "A name is required" and the port checks of the dialog's OK, in that order.
std::optional<std::string_view> definition_problem(std::string_view name, uint32_t kind,
                                                   uint32_t port);

// A connection that is open (or being opened) in some slot, as the single-instance rule sees it.
struct OpenLink {
    uint32_t kind = 0;
    uint32_t port = 0;
    uint32_t address = 0; // first octet most significant, as definitions store it
};
// Whether connecting `d` must be refused because a slot already carries its link.
bool single_instance_taken(const ConnectionDefinition& d, std::span<const OpenLink> open);

// The Connections list's "Port" column: the port for COM, proxy and inbound, else "N/A".
std::string port_text(const ConnectionDefinition& d);
// The "Address" column: the address of WAN, proxy and LAN definitions (the LAN one once
// discovery reached a device, else empty), "N/A" for kinds that use none.
std::string address_text(const ConnectionDefinition& d);
// The "Status" column: "In Use", "Waiting" (an inbound definition while the viewer listens) or
// "Idle".
std::string_view status_text(const ConnectionDefinition& d, bool window_open, bool waiting);

// The Scripts list's "Status" column: "Running", "Paused" (its window's mode is the paused one,
// 40094) or "Idle".
std::string_view scenario_status_text(bool running, uint32_t window_mode);

// The definition list's edits. Each keeps the list within kMaxDefinitions and returns false when
// it changed nothing. `owners` are the definition indices of the open windows: they follow their
// definition when rows move; the window of a deleted definition keeps an index past the list
// (kNoDefinition), so it no longer marks or closes another row.
constexpr uint32_t kNoDefinition = 0xFFFFFFFF;
bool delete_definition(std::vector<ConnectionDefinition>& defs, size_t index,
                       std::span<uint32_t*> owners);
bool clone_definition(std::vector<ConnectionDefinition>& defs, size_t index);
// A name typed into the list: cut to 63 characters; an empty name is refused (the list keeps the
// old one).
bool rename_definition(std::vector<ConnectionDefinition>& defs, size_t index,
                       std::string_view name);

} // namespace orv::shell
