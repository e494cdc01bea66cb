#include "viewer/shell/connect_report.h"

#include <cstdio>

namespace orv::shell {

namespace {

// The definition's link kinds that are ports rather than sockets.
bool is_port_kind(uint32_t kind) {
    return kind == 1 || kind == 2;
}

const char* reason(ConnectFailure f, uint32_t kind) {
    switch (f) {
    case ConnectFailure::unavailable:
        return "this kind of link is not available on this PC";
    case ConnectFailure::port_missing:
        return "port missing (this PC has no such port)";
    case ConnectFailure::port_in_use:
        return "port in use by another program";
    case ConnectFailure::port_failed:
        return "the port could not be opened";
    case ConnectFailure::refused:
        return "refused (nothing listens for viewers there)";
    case ConnectFailure::no_answer:
        return "no answer (the device may be off or out of reach)";
    case ConnectFailure::unreachable:
        return "no answer (no route to that address)";
    case ConnectFailure::silent_device:
        return is_port_kind(kind) ? "no device answered on the port"
                                  : "no answer after connecting (the device may be in use by "
                                    "another viewer)";
    case ConnectFailure::unusable_device:
        return "the device's answer could not be used";
    case ConnectFailure::no_password:
        return "no password was given";
    case ConnectFailure::device_closed:
        return "the device closed the link";
    case ConnectFailure::none:
    case ConnectFailure::link_failed:
        break;
    }
    return "the link failed";
}

} // namespace

std::string attempt_text(uint32_t attempt, uint32_t kind, uint32_t address, uint32_t port) {
    char what[64];
    switch (kind) {
    case 0:
        std::snprintf(what, sizeof what, "infrared");
        break;
    case 1:
        std::snprintf(what, sizeof what, "COM%u", unsigned(port));
        break;
    case 2:
        std::snprintf(what, sizeof what, "USB serial port %u", unsigned(port));
        break;
    default:
        std::snprintf(what, sizeof what, "%u.%u.%u.%u, port %u", unsigned(address & 0xFF),
                      unsigned(address >> 8 & 0xFF), unsigned(address >> 16 & 0xFF),
                      unsigned(address >> 24), unsigned(port));
        break;
    }
    char line[96];
    std::snprintf(line, sizeof line, "Attempt %u: %s", unsigned(attempt), what);
    return line;
}

std::string failure_text(ConnectFailure failure, uint32_t kind, uint32_t seconds_to_next) {
    std::string line = "Last try: ";
    line += reason(failure, kind);
    if (seconds_to_next == 0) return line + ". Next try now.";
    return line + ". Next try in " + std::to_string(seconds_to_next) + " s.";
}

namespace {

const char* lost_reason(bool silent) {
    return silent ? " was lost: the device stopped answering." : " was lost: the device closed it.";
}

} // namespace

std::string lost_link_text(std::string_view device, bool silent, bool dialled_in) {
    std::string text = "The link to ";
    text += device.empty() ? std::string_view("the device") : device;
    text += lost_reason(silent);
    return text +
           (dialled_in ? "\nIts window opens again when it dials in." : "\n\nConnect again?");
}

std::string lost_link_note(bool silent) {
    return std::string("The link") + lost_reason(silent);
}

} // namespace orv::shell
