// The connecting dialog ("MAKECONNECTION"): holds a prepared slot and tries the definition's link
// as soon as it shows and again 30 s after each attempt began, until the handshake succeeds (the
// device window opens and the dialog closes) or the user cancels (the slot is given back). Two
// lines of its own under the fixed texts say what the attempt tried and its number, why the last
// one failed and when the next comes; the ActiveSync advice shows for ActiveSync definitions only.
// For a definition that devices dial ("MAKECONNECTION1", "Waiting") the tick after 5 s opens the
// listening socket instead and the dialog closes; the manager's timer accepts the devices.
//
// The connect and the handshake run on a worker (handshake_run_win.h): the dialog keeps answering,
// shows "Password Required" when the worker asks, and learns the outcome by kMsgHandshakeDone.
// One attempt at a time on the slot: the retry timer is stopped while an attempt runs and set
// again when it has failed, and a tick that still comes meanwhile is dropped. A Cancel during an
// attempt abandons it and ends the dialog once the worker has let go of the link.

#include "viewer/res/resource_ids.h"
#include "viewer/shell/connect_report.h"
#include "viewer/shell/device_connections_win.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/flow_dialogs_win.h"
#include "viewer/shell/handshake_run_win.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/text.h"

namespace orv::shell {

namespace {

using client::LinkKind;
using orv::session::HandshakeEnd;
using orv::session::LinkFailure;

constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT_PTR kCountdownTimer = 2;
constexpr UINT kFirstAttemptMs = 10;   // at once, once the dialog is on the screen
constexpr UINT kWaitingShownMs = 5000; // the "Waiting" form is read before it listens and closes
constexpr DWORD kRetryMs = 30000;
// After an attempt that outlasted the retry time (a password dialog left open) the next one waits
// this long, so a cancelled password is not asked for again at once.
constexpr DWORD kLeastGapMs = 5000;

struct Connecting {
    ViewerProgram* program = nullptr;
    uint32_t index = 0;
    uint32_t slot = 0;
    bool prepared = false;
    bool opened = false;
    bool waiting = false;    // the "Waiting" form, for a definition that devices dial
    bool attempting = false; // an attempt runs on its worker (maybe in the password dialog)
    bool cancelled = false;  // Cancel came while an attempt ran: the dialog ends when it is over
    HandshakeRunPtr run;     // the attempt under way
    uint32_t attempts = 0;
    DWORD began = 0; // GetTickCount when the last attempt began
    uint32_t kind = 0;
    DWORD next_try = 0; // GetTickCount of the next attempt, once one failed
    ConnectFailure failure = ConnectFailure::none;
    std::string note; // heads the failure line (a reconnection after a lost link)
};

ConnectFailure from_link(LinkFailure f) {
    switch (f) {
    case LinkFailure::unavailable:
        return ConnectFailure::unavailable;
    case LinkFailure::port_missing:
        return ConnectFailure::port_missing;
    case LinkFailure::port_in_use:
        return ConnectFailure::port_in_use;
    case LinkFailure::port_failed:
        return ConnectFailure::port_failed;
    case LinkFailure::refused:
        return ConnectFailure::refused;
    case LinkFailure::no_answer:
        return ConnectFailure::no_answer;
    case LinkFailure::unreachable:
        return ConnectFailure::unreachable;
    case LinkFailure::none:
        break;
    }
    return ConnectFailure::link_failed;
}

ConnectFailure from_handshake(HandshakeEnd e) {
    switch (e) {
    case HandshakeEnd::refused:
        return ConnectFailure::unusable_device;
    case HandshakeEnd::not_answering:
        return ConnectFailure::silent_device;
    case HandshakeEnd::no_password:
        return ConnectFailure::no_password;
    case HandshakeEnd::closed:
        return ConnectFailure::device_closed;
    default:
        return ConnectFailure::link_failed;
    }
}

void show_line(HWND dialog, int id, const std::string& text) {
    SetDlgItemTextW(dialog, id, orv::win::to_wide(text).c_str());
}

void show_failure_line(HWND dialog, const Connecting& c, const std::string& text) {
    show_line(dialog, IDC_CONNECT_FAILURE, c.note.empty() ? text : c.note + "\n" + text);
}

void show_countdown(HWND dialog, const Connecting& c) {
    if (c.attempting || c.failure == ConnectFailure::none) return;
    const int32_t left = int32_t(c.next_try - GetTickCount());
    const uint32_t seconds = left <= 0 ? 0 : (uint32_t(left) + 999) / 1000;
    show_failure_line(dialog, c, failure_text(c.failure, c.kind, seconds));
}

// The attempt line, shown while the worker connects and handshakes.
void show_attempt(HWND dialog, const Connecting& c, const orv::session::Link& link, uint32_t port) {
    const bool socket_kind = !client::is_handle_kind(LinkKind(c.kind));
    show_line(dialog, IDC_CONNECT_ATTEMPT,
              attempt_text(c.attempts, c.kind, link.destination_address(),
                           socket_kind ? link.destination_port() : port));
    show_failure_line(dialog, c, "Trying now...");
}

// Opens the link and starts its connect and handshake on a worker; a failure at once when the
// link cannot be opened or no worker started (none: the outcome comes by kMsgHandshakeDone).
ConnectFailure start_try(HWND dialog, Connecting& c, const ConnectionDefinition& d) {
    auto& p = *c.program->session;
    auto& link = p.links[c.slot];
    auto& rec = p.slots.record(c.slot);
    const LinkKind kind = LinkKind(d.kind);
    const bool opened = link.open(
        kind, d.port, rec.address != 0 ? rec.address : to_network_order(d.address), p.activesync);
    show_attempt(dialog, c, link, d.port);
    if (!opened) return from_link(link.failure());
    link.set_counters(&rec.counters);
    rec.link = link.link_word();
    c.run =
        start_handshake_run(*c.program, dialog, c.slot, c.attempts, !client::is_handle_kind(kind));
    if (c.run) return ConnectFailure::none;
    link.close();
    return ConnectFailure::link_failed;
}

// Sets the next attempt 30 s after the last one began (at least 5 s after its end).
void retry_later(HWND dialog, Connecting& c, ConnectFailure failure) {
    c.failure = failure;
    const DWORD now = GetTickCount();
    const DWORD wait =
        now - c.began + kLeastGapMs > kRetryMs ? kLeastGapMs : kRetryMs - (now - c.began);
    c.next_try = now + wait;
    SetTimer(dialog, kRetryTimer, wait, nullptr);
    show_countdown(dialog, c);
}

// One attempt; its outcome comes by kMsgHandshakeDone unless it failed at once.
void attempt(HWND dialog, Connecting& c) {
    if (c.index >= c.program->settings.definitions.size()) return; // deleted meanwhile
    const ConnectionDefinition& d = c.program->settings.definitions[c.index];
    const LinkKind kind = LinkKind(d.kind);
    if (kind == LinkKind::inbound) {
        // Devices dial in later; the manager's timer takes them from the listening socket.
        listen_inbound(*c.program, d.port);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    // USB and proxy definitions connect from their own dialogs; this one waits for Cancel.
    if (kind == LinkKind::usb || kind == LinkKind::proxy || d.kind > 7) return;
    c.attempting = true;
    c.kind = d.kind;
    ++c.attempts;
    c.began = GetTickCount();
    const ConnectFailure failure = start_try(dialog, c, d);
    if (c.run) return;
    c.attempting = false;
    retry_later(dialog, c, failure);
}

// The worker's attempt is over: the device window opens, or the next attempt is set, or the
// dialog ends when the user cancelled meanwhile.
void on_attempt_done(HWND dialog, Connecting& c, WPARAM number) {
    if (!c.run || number != c.run->number) return;
    const auto run = std::move(c.run);
    c.attempting = false;
    const bool ok = finish_handshake_run(*c.program, *run);
    if (c.cancelled) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    if (!ok) {
        const auto& link = c.program->session->links[c.slot];
        retry_later(dialog, c,
                    !run->connected ? from_link(link.failure()) : from_handshake(run->result.end));
        return;
    }
    if (open_definition_window(*c.program, c.index, c.slot)) c.opened = true;
    c.prepared = false; // the window owns the slot now (or released it)
    EndDialog(dialog, IDOK);
}

void on_cancel(HWND dialog, Connecting& c) {
    KillTimer(dialog, kRetryTimer);
    KillTimer(dialog, kCountdownTimer);
    if (!c.run) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    // The slot goes back once the worker has let go of its link, within a moment.
    c.cancelled = true;
    EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
    abandon_handshake_run(*c.run);
}

// The ActiveSync advice concerns ActiveSync links only: for other kinds it goes, and the Cancel
// button and the dialog's bottom move up by its height.
void drop_activesync_advice(HWND dialog) {
    HWND advice = GetDlgItem(dialog, IDC_ACTIVESYNC_ADVICE);
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    if (!advice || !cancel) return;
    RECT a{}, b{}, d{};
    GetWindowRect(advice, &a);
    GetWindowRect(cancel, &b);
    GetWindowRect(dialog, &d);
    const int lift = b.top - a.top;
    ShowWindow(advice, SW_HIDE);
    POINT at{b.left, b.top - lift};
    ScreenToClient(dialog, &at);
    SetWindowPos(cancel, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetWindowPos(dialog, nullptr, 0, 0, d.right - d.left, d.bottom - d.top - lift,
                 SWP_NOMOVE | SWP_NOZORDER);
}

bool on_init(HWND dialog, Connecting& c) {
    const ConnectionDefinition& d = c.program->settings.definitions[c.index];
    if (!c.waiting && d.kind != kKindActiveSync) drop_activesync_advice(dialog);
    orv::win::centre_over_owner(dialog);
    const auto slot = prepare_slot(*c.program, c.index);
    if (!slot) return false;
    c.slot = *slot;
    c.prepared = true;
    if (d.kind == kKindActiveSync && !FindWindowW(L"SyncMgrUI", nullptr)) {
        MessageBoxW(dialog, L"ActiveSync is not currently running", L"Connect",
                    MB_OK | MB_ICONSTOP);
        return false;
    }
    if (!c.waiting) {
        const std::wstring text = L"Connecting to " + orv::win::to_wide(d.name) + L"...";
        SetDlgItemTextW(dialog, IDC_STATUS_TEXT, text.c_str());
        SetTimer(dialog, kCountdownTimer, 1000, nullptr);
    }
    SetTimer(dialog, kRetryTimer, c.waiting ? kWaitingShownMs : kFirstAttemptMs, nullptr);
    return true;
}

void on_timer(HWND dialog, Connecting& c, WPARAM id) {
    if (id == kCountdownTimer) {
        show_countdown(dialog, c);
        return;
    }
    if (id != kRetryTimer || !c.prepared || c.attempting) return;
    KillTimer(dialog, kRetryTimer);
    attempt(dialog, c);
}

INT_PTR connecting_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    auto* c = reinterpret_cast<Connecting*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lp);
        if (!on_init(dialog, *reinterpret_cast<Connecting*>(lp))) EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_TIMER:
        if (c) on_timer(dialog, *c, wp);
        return TRUE;
    case orv::app::kMsgHandshakeDone:
        if (c) on_attempt_done(dialog, *c, wp);
        return TRUE;
    case orv::app::kMsgPasswordWanted:
        if (c && c->run && wp == c->run->number) {
            const auto run = c->run; // it may finish while the dialog is up
            answer_password_wanted(*c->program, dialog, *run);
        }
        return TRUE;
    case WM_COMMAND:
        if (c && LOWORD(wp) == IDCANCEL) {
            on_cancel(dialog, *c);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

bool connecting_dialog(ViewerProgram& program, HWND owner, uint32_t index, bool waiting_form,
                       const std::string& note) {
    if (index >= program.settings.definitions.size()) return false;
    Connecting c;
    c.program = &program;
    c.index = index;
    c.waiting = waiting_form;
    c.note = note;
    DialogBoxParamW(program.instance, c.waiting ? L"MAKECONNECTION1" : L"MAKECONNECTION", owner,
                    orv::win::guarded_dialog_proc<connecting_proc>, reinterpret_cast<LPARAM>(&c));
    if (c.prepared) program.session->slots.abandon(c.slot);
    // The dialog's end gives the activation back to its owner, the manager, which would then
    // cover a window that opened at once: the new device window comes to the front again.
    if (c.opened)
        if (HWND w = program.session->sessions[c.slot].window.load()) SetForegroundWindow(w);
    return c.opened;
}

} // namespace orv::shell
