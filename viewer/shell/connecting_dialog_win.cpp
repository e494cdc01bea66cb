// The connecting dialog ("MAKECONNECTION"): holds a prepared slot and tries the definition's link
// 5 s after it opens and every 30 s after that, until the handshake succeeds (the device window
// opens and the dialog closes) or the user cancels (the slot is given back).
#include <cstdio>

#include "viewer/res/resource_ids.h"
#include "viewer/shell/connection_flows_win.h"
#include "viewer/shell/dialogs_win.h"
#include "win/guard.h"
#include "win/text.h"

namespace orv::shell {

namespace {

using orv::session::LinkKind;

constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kFirstAttemptMs = 5000;
constexpr UINT kRetryMs = 30000;

struct Connecting {
    ViewerProgram* program = nullptr;
    uint32_t index = 0;
    uint32_t slot = 0;
    bool prepared = false;
    bool opened = false;
};

// Reserves a slot and fills it from the definition (kind, port, address, scale, 16-colour).
bool prepare_slot(Connecting& c) {
    auto& p = *c.program->session;
    const auto slot = p.slots.reserve();
    if (!slot) return false;
    const ConnectionDefinition& d = c.program->settings.definitions[c.index];
    auto& rec = p.slots.record(*slot);
    rec.kind = LinkKind(d.kind);
    rec.port = d.port;
    if (d.kind == 4 || d.kind == 6) rec.address = to_network_order(d.address);
    p.windows[*slot].scale = clamp_scale(d.scale);
    p.sessions[*slot].sixteen_colour = d.low_colour ? 1 : 0;
    c.slot = *slot;
    c.prepared = true;
    return true;
}

bool open_window(Connecting& c) {
    ViewerProgram& program = *c.program;
    const ConnectionDefinition& d = program.settings.definitions[c.index];
    const auto& rec = program.session->slots.record(c.slot);
    orv::window::DeviceWindowSettings s;
    s.title = orv::win::to_wide(d.name) + L" - " + orv::win::to_wide(rec.device_name());
    s.definition_index = c.index;
    s.scale = d.scale, s.refresh = d.refresh, s.skin = d.skin;
    s.recording_method = d.recording_method, s.capture_target = d.capture_target,
    s.image_format = d.image_format;
    s.show_cursor = d.show_cursor, s.open_maximized = d.open_maximized,
    s.queue_events = d.queue_events;
    s.sixteen_colour = d.low_colour;
    return orv::window::open_device_window(program.devices, c.slot, s) != nullptr;
}

// One attempt: open and connect the link, run the handshake; the window opens on success.
void attempt(HWND dialog, Connecting& c) {
    auto& p = *c.program->session;
    const ConnectionDefinition& d = c.program->settings.definitions[c.index];
    auto& link = p.links[c.slot];
    auto& rec = p.slots.record(c.slot);
    const LinkKind kind = LinkKind(d.kind);
    if (kind == LinkKind::usb || kind == LinkKind::proxy || kind == LinkKind::inbound || d.kind > 7)
        return;
    if (!link.open(kind, d.port, rec.address != 0 ? rec.address : to_network_order(d.address),
                   p.activesync))
        return;
    link.set_counters(&rec.counters);
    rec.link = link.link_word();
    const bool connected = orv::session::is_handle_kind(kind) || link.connect();
    if (!connected || !orv::session::handshake(p, c.slot, password_prompt(*c.program, dialog))) {
        link.close();
        rec.name[0] = 0;
        return;
    }
    if (open_window(c)) c.opened = true;
    c.prepared = false; // the window owns the slot now (or released it)
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

INT_PTR connecting_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    {
        auto* c = reinterpret_cast<Connecting*>(GetWindowLongPtrW(dialog, DWLP_USER));
        switch (msg) {
        case WM_INITDIALOG: {
            c = reinterpret_cast<Connecting*>(lp);
            SetWindowLongPtrW(dialog, DWLP_USER, lp);
            centre_dialog(dialog);
            if (!prepare_slot(*c)) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            const std::wstring text =
                L"Connecting to " +
                orv::win::to_wide(c->program->settings.definitions[c->index].name) + L"...";
            SetDlgItemTextW(dialog, IDC_STATUS_TEXT, text.c_str());
            SetTimer(dialog, kRetryTimer, kFirstAttemptMs, nullptr);
            return TRUE;
        }
        case WM_TIMER:
            if (wp == kRetryTimer && c && c->prepared) {
                SetTimer(dialog, kRetryTimer, kRetryMs, nullptr);
                attempt(dialog, *c);
            }
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wp) == IDCANCEL) {
                KillTimer(dialog, kRetryTimer);
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        default:
            break;
        }
    }
    return FALSE;
}

} // namespace

bool connecting_dialog(ViewerProgram& program, HWND owner, uint32_t index) {
    if (index >= program.settings.definitions.size()) return false;
    Connecting c{&program, index};
    DialogBoxParamW(program.instance, L"MAKECONNECTION", owner,
                    orv::win::guarded_dialog_proc<connecting_proc>, reinterpret_cast<LPARAM>(&c));
    if (c.prepared) program.session->slots.abandon(c.slot);
    return c.opened;
}

} // namespace orv::shell
