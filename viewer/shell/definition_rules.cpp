#include "viewer/shell/definition_rules.h"

#include <algorithm>
#include <functional>

namespace orv::shell {

KindFields kind_fields(uint32_t kind) {
    switch (kind) {
    case kKindSerial:
        return {true, false, 1u};
    case kKindWan:
        return {false, true, std::nullopt};
    case kKindProxy:
        return {true, true, 1900u};
    case kKindInbound:
        return {true, false, std::nullopt};
    default: // IrDA, USB, ActiveSync, LAN: nothing to type
        return {};
    }
}

std::optional<std::string_view> port_problem(uint32_t kind, uint32_t port) {
    switch (kind) {
    case kKindSerial:
        if (port < 1 || port > 9) return "Please specify a valid COM port (1-9)";
        break;
    case kKindProxy:
        if (port < 1000 || port > 65535) return "Please specify a valid Proxy port (1000-65536)";
        break;
    case kKindInbound:
        if (port < 1 || port > 65535) return "Please specify a valid port number (1-65536)";
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<std::string_view> definition_problem(std::string_view name, uint32_t kind,
                                                   uint32_t port) {
    if (name.empty()) return "A name is required";
    return port_problem(kind, port);
}

bool single_instance_taken(const ConnectionDefinition& d, std::span<const OpenLink> open) {
    return std::any_of(open.begin(), open.end(), [&](const OpenLink& o) {
        if (o.kind != d.kind) return false;
        switch (d.kind) {
        case kKindSerial:
        case kKindInbound:
            return o.port == d.port;
        case kKindActiveSync:
            return true;
        case kKindWan:
            return o.address == d.address;
        default:
            return false;
        }
    });
}

std::string port_text(const ConnectionDefinition& d) {
    if (d.kind == kKindSerial || d.kind == kKindProxy || d.kind == kKindInbound)
        return std::to_string(d.port);
    return "N/A";
}

std::string address_text(const ConnectionDefinition& d) {
    if (d.kind != kKindWan && d.kind != kKindProxy && d.kind != kKindLan) return "N/A";
    if (d.address == 0) return {};
    const uint32_t a = d.address;
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." +
           std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF);
}

std::string_view status_text(const ConnectionDefinition& d, bool window_open, bool waiting) {
    if (window_open) return "In Use";
    if (waiting && d.kind == kKindInbound) return "Waiting";
    return "Idle";
}

std::string_view scenario_status_text(bool running, uint32_t window_mode) {
    constexpr uint32_t kPausedMode = 40094;
    if (!running) return "Idle";
    return window_mode == kPausedMode ? "Paused" : "Running";
}

bool delete_definition(std::vector<ConnectionDefinition>& defs, size_t index,
                       std::span<uint32_t*> owners) {
    if (index >= defs.size()) return false;
    defs.erase(defs.begin() + std::ptrdiff_t(index));
    for (uint32_t* owner : owners) {
        if (*owner == kNoDefinition || *owner < index) continue;
        *owner = *owner == index ? kNoDefinition : *owner - 1;
    }
    return true;
}

bool clone_definition(std::vector<ConnectionDefinition>& defs, size_t index) {
    if (index >= defs.size() || defs.size() >= kMaxDefinitions) return false;
    defs.push_back(defs[index]);
    return true;
}

bool rename_definition(std::vector<ConnectionDefinition>& defs, size_t index,
                       std::string_view name) {
    if (index >= defs.size() || name.empty()) return false;
    defs[index].name = std::string(name.substr(0, kDefinitionNameCapacity - 1));
    return true;
}

} // namespace orv::shell
