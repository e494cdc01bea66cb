// The connecting dialog ("MAKECONNECTION"): holds a prepared slot and tries the definition's link
// 5 s after it opens and every 30 s after that, until the handshake succeeds (the device window
// opens and the dialog closes) or the user cancels (the slot is given back). For a definition that
// devices dial ("MAKECONNECTION1", "Waiting") the first tick opens the listening socket instead and
// the dialog closes; the manager's timer accepts the devices from then on.
//
// One attempt at a time on the slot: an attempt's handshake may sit in the password dialog, whose
// modal loop dispatches this dialog's timer; a tick that comes meanwhile is dropped.
#include <cstdio>

#include "viewer/res/resource_ids.h"
#include "viewer/shell/connect_flows_win.h"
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
    bool waiting = false;    // the "Waiting" form, for a definition that devices dial
    bool attempting = false; // an attempt runs (maybe inside the password dialog)
};

// One attempt: open and connect the link, run the handshake; the window opens on success.
void attempt(HWND dialog, Connecting& c) {
    auto& p = *c.program->session;
    if (c.index >= c.program->settings.definitions.size()) return; // deleted meanwhile
    const ConnectionDefinition& d = c.program->settings.definitions[c.index];
    auto& link = p.links[c.slot];
    auto& rec = p.slots.record(c.slot);
    const LinkKind kind = LinkKind(d.kind);
    if (kind == LinkKind::inbound) {
        // Devices dial in later; the manager's timer takes them from the listening socket.
        listen_inbound(*c.program, d.port);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    if (kind == LinkKind::usb || kind == LinkKind::proxy || d.kind > 7) return;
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
    if (open_definition_window(*c.program, c.index, c.slot)) c.opened = true;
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
            if (const auto slot = prepare_slot(*c->program, c->index)) {
                c->slot = *slot;
                c->prepared = true;
            } else {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            if (c->program->settings.definitions[c->index].kind == kKindActiveSync &&
                !FindWindowW(L"SyncMgrUI", nullptr)) {
                MessageBoxW(dialog, L"ActiveSync is not currently running", L"Connect",
                            MB_OK | MB_ICONSTOP);
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            if (!c->waiting) {
                const std::wstring text =
                    L"Connecting to " +
                    orv::win::to_wide(c->program->settings.definitions[c->index].name) + L"...";
                SetDlgItemTextW(dialog, IDC_STATUS_TEXT, text.c_str());
            }
            SetTimer(dialog, kRetryTimer, kFirstAttemptMs, nullptr);
            return TRUE;
        }
        case WM_TIMER:
            if (wp == kRetryTimer && c && c->prepared && !c->attempting) {
                SetTimer(dialog, kRetryTimer, kRetryMs, nullptr);
                c->attempting = true;
                attempt(dialog, *c);
                c->attempting = false;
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

bool connecting_dialog(ViewerProgram& program, HWND owner, uint32_t index, bool waiting_form) {
    if (index >= program.settings.definitions.size()) return false;
    Connecting c{&program, index};
    c.waiting = waiting_form;
    DialogBoxParamW(program.instance, c.waiting ? L"MAKECONNECTION1" : L"MAKECONNECTION", owner,
                    orv::win::guarded_dialog_proc<connecting_proc>, reinterpret_cast<LPARAM>(&c));
    if (c.prepared) program.session->slots.abandon(c.slot);
    return c.opened;
}

} // namespace orv::shell
