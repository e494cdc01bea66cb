#include "viewer/shell/device_connections_win.h"

#include "link/commands.h"
#include "link/packet.h"
#include "viewer/res/link_kind_names_win.h"
#include "viewer/res/resource_ids.h"
#include "viewer/shell/connect_report.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/flow_dialogs_win.h"
#include "viewer/shell/handshake_run_win.h"
#include "viewer/shell/inbound_rules.h"
#include "viewer/shell/manager_win.h"
#include "win/socket.h"
#include "win/text.h"

#include <optional>

namespace orv::shell {

namespace {

using client::LinkKind;

// Connections taken from the listening socket per poll and greeted, and answered ones handed to
// handshake workers per poll. A poll runs on the manager's timer and when a greeted device's
// answer arrives (kMsgInboundReady); it never waits for a peer.
constexpr int kMostAcceptsPerTick = 8;

std::wstring kind_name(const ViewerProgram& program, uint32_t kind) {
    return orv::app::link_kind_name(program.instance, kind);
}

bool open_window_with(ViewerProgram& program, uint32_t index, const ConnectionDefinition& d,
                      uint32_t slot, bool dialled_in = false) {
    const auto& rec = program.session->slots.record(slot);
    orv::window::DeviceWindowSettings s;
    s.title = orv::win::to_wide(d.name) + L" - " + orv::win::to_wide(rec.device_name());
    s.definition_index = index;
    s.scale = program.session->windows[slot].scale;
    s.sixteen_colour = program.session->sessions[slot].sixteen_colour;
    s.refresh = d.refresh, s.skin = d.skin;
    s.recording_method = d.recording_method, s.capture_target = d.capture_target,
    s.image_format = d.image_format;
    s.show_cursor = d.show_cursor, s.open_maximized = d.open_maximized,
    s.queue_events = d.queue_events;
    s.dialled_in = dialled_in;
    s.placed = d.placed && !dialled_in;
    s.place_x = d.place_x, s.place_y = d.place_y;
    if (!orv::window::open_device_window(program.devices, slot, s)) return false;
    refresh_connections(program, index < program.settings.definitions.size() ? int(index) : -1);
    return true;
}

} // namespace

std::vector<OpenLink> open_links(const ViewerProgram& program) {
    const auto& p = *program.session;
    std::vector<OpenLink> out;
    for (uint32_t s = 0; s < orv::session::kSlotCount; ++s) {
        if (!p.slots.in_use(s)) continue;
        const auto& rec = p.slots.record(s);
        out.push_back({uint32_t(rec.kind), rec.port, to_network_order(rec.address)});
    }
    return out;
}

void connect_definition(ViewerProgram& program, HWND owner, uint32_t index,
                        const std::string& note) {
    if (index >= program.settings.definitions.size()) return;
    const ConnectionDefinition& d = program.settings.definitions[index];
    if (single_instance_taken(d, open_links(program))) {
        MessageBoxW(owner,
                    L"This type of connection only supports a single instance and it is currently "
                    L"being used.",
                    kind_name(program, d.kind).c_str(), MB_OK | MB_ICONSTOP);
        return;
    }
    // One case per link kind whose flow is not the retrying connecting dialog.
    switch (d.kind) {
    case kKindUsb:
        usb_discovery_dialog(program, owner, index);
        break;
    case kKindLan:
        lan_discovery_dialog(program, owner, index);
        break;
    case kKindProxy:
        proxy_dialog(program, owner, index);
        break;
    case kKindInbound:
        program.waiting_inbound = true;
        refresh_connections(program, -1);
        connecting_dialog(program, owner, index, true);
        break;
    default:
        connecting_dialog(program, owner, index, false, note);
        break;
    }
}

void link_lost(ViewerProgram& program, const orv::window::LostLink& lost) {
    program.lost_links.push_back(lost);
    if (program.manager) PostMessageW(program.manager, kMsgLinkLost, 0, 0);
}

namespace {

void answer_lost_link(ViewerProgram& program, const orv::window::LostLink& lost) {
    const auto& defs = program.settings.definitions;
    const uint32_t index = lost.definition_index;
    const ConnectionDefinition* d = index < defs.size() ? &defs[index] : nullptr;
    const std::wstring caption =
        (d ? orv::win::to_wide(d->name) + L" - " : std::wstring()) + orv::win::to_wide(lost.device);
    if (!lost.dialled_in && d && d->auto_connect && d->kind != kKindProxy) {
        connect_definition(program, program.manager, index, lost_link_note(lost.silent));
        return;
    }
    const std::wstring text =
        orv::win::to_wide(lost_link_text(lost.device, lost.silent, lost.dialled_in));
    if (lost.dialled_in || !d) {
        MessageBoxW(program.manager, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
        return;
    }
    if (MessageBoxW(program.manager, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING) ==
        IDYES)
        connect_definition(program, program.manager, index);
}

} // namespace

void answer_lost_links(ViewerProgram& program) {
    if (program.answering_lost) return;
    program.answering_lost = true;
    while (!program.lost_links.empty()) {
        const orv::window::LostLink lost = program.lost_links.front();
        program.lost_links.erase(program.lost_links.begin());
        answer_lost_link(program, lost);
    }
    program.answering_lost = false;
    refresh_connections(program, -1);
}

std::optional<uint32_t> prepare_slot(ViewerProgram& program, uint32_t index) {
    auto& p = *program.session;
    if (index >= program.settings.definitions.size()) return std::nullopt;
    const auto slot = p.slots.reserve();
    if (!slot) return std::nullopt;
    const ConnectionDefinition& d = program.settings.definitions[index];
    auto& rec = p.slots.record(*slot);
    rec.kind = LinkKind(d.kind);
    rec.port = d.port;
    rec.address = d.kind == kKindWan || d.kind == kKindProxy ? to_network_order(d.address) : 0;
    p.windows[*slot].scale = clamp_scale(d.scale);
    p.sessions[*slot].sixteen_colour = d.low_colour ? 1 : 0;
    return slot;
}

bool open_definition_window(ViewerProgram& program, uint32_t index, uint32_t slot) {
    if (index >= program.settings.definitions.size()) {
        program.session->links[slot].close();
        orv::session::free_frame_bitmaps(*program.session, slot);
        program.session->slots.abandon(slot);
        return false;
    }
    return open_window_with(program, index, program.settings.definitions[index], slot);
}

bool listen_inbound(ViewerProgram& program, uint32_t port) {
    if (!program.inbound.open(LinkKind::inbound, port, 0, program.session->activesync))
        return false;
    // Also when the socket came from a connection at start-up: the list tells the truth.
    program.waiting_inbound = true;
    refresh_connections(program, -1);
    return true;
}

namespace {

// Takes new connections from the listening socket and greets each with HELLO; a host that holds
// its places already, or a full table, is turned away at once.
void greet_new_devices(ViewerProgram& program) {
    for (int n = 0; n < kMostAcceptsPerTick; ++n) {
        uint32_t peer = 0;
        orv::win::Socket s(program.inbound.accept_inbound(peer));
        if (!s) break;
        std::vector<uint32_t> addresses;
        for (const WaitingDevice& w : program.inbound_waiting)
            addresses.push_back(w.address);
        if (!inbound_admits(addresses, peer)) continue; // closed here
        // Its answer (or its hang-up) arrives as a message to the manager: nothing here waits.
        if (!program.manager || WSAAsyncSelect(s.get(), program.manager, orv::app::kMsgInboundReady,
                                               FD_READ | FD_CLOSE) != 0)
            continue;
        const auto hello = orv::link::command_packet(orv::link::kHello);
        if (send(s.get(), reinterpret_cast<const char*>(hello.data()), int(hello.size()), 0) !=
            int(hello.size()))
            continue;
        program.inbound_waiting.push_back({std::move(s), peer, GetTickCount()});
    }
}

// The first waiting device whose answer to the greeting has arrived (its first packet taken, so
// the handshake greets it afresh), with the late ones given up on the way. Nothing when no
// answer is there yet.
std::optional<WaitingDevice> answered_device(ViewerProgram& program) {
    auto& waiting = program.inbound_waiting;
    const DWORD now = GetTickCount();
    for (size_t i = 0; i < waiting.size();) {
        WaitingDevice& w = waiting[i];
        u_long ready = 0;
        const bool failed = ioctlsocket(w.socket.get(), FIONREAD, &ready) != 0;
        if (!failed && ready >= orv::link::kPacketSize) {
            uint8_t first[orv::link::kPacketSize];
            recv(w.socket.get(), reinterpret_cast<char*>(first), int(sizeof first), 0);
            WaitingDevice taken = std::move(w);
            waiting.erase(waiting.begin() + long(i));
            return taken;
        }
        if (failed || greeting_expired(w.since, now))
            waiting.erase(waiting.begin() + long(i)); // its socket closes with it
        else
            ++i;
    }
    return std::nullopt;
}

// Hands an answered device to a slot and a handshake worker; its window opens when that succeeds
// (inbound_handshake_done).
void take_answered_device(ViewerProgram& program, WaitingDevice w) {
    auto& p = *program.session;
    const auto slot = p.slots.reserve();
    if (!slot) return; // the socket closes with w
    auto& rec = p.slots.record(*slot);
    rec.kind = LinkKind::wan;
    rec.port = 0;
    rec.address = w.address;
    auto& link = p.links[*slot];
    // The link reads it from here on: no more messages for it.
    WSAAsyncSelect(w.socket.get(), program.manager, 0, 0);
    link.adopt_socket(LinkKind::wan, w.socket.release(), w.address);
    link.set_counters(&rec.counters);
    rec.link = link.link_word();
    p.windows[*slot].scale = 1;
    p.sessions[*slot].sixteen_colour = 0;
    auto run = start_handshake_run(program, program.manager, *slot, *slot, false);
    if (!run) {
        link.close();
        p.slots.abandon(*slot);
        return;
    }
    program.inbound_runs.push_back(std::move(run));
}

std::shared_ptr<HandshakeRun> take_inbound_run(ViewerProgram& program, uint32_t slot) {
    auto& runs = program.inbound_runs;
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i]->slot == slot) {
            auto run = std::move(runs[i]);
            runs.erase(runs.begin() + long(i));
            return run;
        }
    return nullptr;
}

} // namespace

void inbound_handshake_done(ViewerProgram& program, uint32_t slot) {
    const auto run = take_inbound_run(program, slot);
    if (!run) return;
    if (!finish_handshake_run(program, *run)) {
        program.session->slots.abandon(slot);
        return;
    }
    // The window takes its settings from the first definition; with none left, the defaults.
    ConnectionDefinition first;
    first.name = orv::win::to_ansi(kind_name(program, kKindInbound));
    if (!program.settings.definitions.empty()) first = program.settings.definitions[0];
    open_window_with(program, 0, first, slot, true);
}

void inbound_password_wanted(ViewerProgram& program, uint32_t slot) {
    for (const auto& run : program.inbound_runs)
        if (run->slot == slot) {
            const auto hold = run; // the run may finish while the dialog is up
            answer_password_wanted(program, program.manager, *hold);
            return;
        }
}

void end_inbound_handshakes(ViewerProgram& program) {
    for (const auto& run : program.inbound_runs) {
        end_handshake_run(*run);
        finish_handshake_run(program, *run);
        program.session->slots.abandon(run->slot);
    }
    program.inbound_runs.clear();
}

void poll_inbound(ViewerProgram& program) {
    if (!program.inbound.is_open()) return;
    greet_new_devices(program);
    for (int n = 0; n < kMostAcceptsPerTick; ++n) {
        auto w = answered_device(program);
        if (!w) break;
        take_answered_device(program, std::move(*w));
    }
}

} // namespace orv::shell
