// The password dialog ("PASSWORD", "Password Required"): asks for the password of a device whose
// handshake needs one. Each OK sends the text as LOGIN through the handshake and reads the
// device's answer while the dialog stays open: a refusal shows "The password is incorrect" over
// the dialog, which stays with its edit cleared for the next try; it ends when the device accepts,
// on Cancel, or when the device hangs up (no more tries on that link). The viewer neither stores
// nor compares the password, and the text typed is wiped from the dialog's memory once sent.
// "Hide Password" masks the edit and is remembered as the program's HidePassword setting. The
// proxy server's shared secret is asked the same way ("RELAYSECRET", always masked) and kept in
// memory only, for the run.
#include <algorithm>

#include "client/discovery.h"
#include "client/proxy_exchange.h"
#include "viewer/res/resource_ids.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/flow_dialogs_win.h"
#include "viewer/shell/handshake_run_win.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/text.h"

namespace orv::shell {

namespace {

constexpr int kEditLimit = 32;
constexpr size_t kPasswordMax = 31; // LOGIN's fixed text holds 31 characters and a zero

// What the dialog ends with: the text typed (the secret), or the device took the password.
constexpr INT_PTR kEndedTyped = 1, kEndedCancel = 2, kEndedLinkLost = 3;

struct PasswordAsk {
    ViewerProgram* program = nullptr;
    std::string text;
    int edit = IDC_PASSWORD_TEXT; // the secret's edit has no "Hide Password" beside it
    int edit_limit = kEditLimit;
    size_t most = kPasswordMax;
    // The device's password (null for the secret): a handshake worker's desk; each OK is handed
    // to the worker, which tries it and posts the device's answer here (kMsgLoginAnswered).
    HandshakeRun* run = nullptr;
    bool trying = false; // a try runs (its box's modal loop must not start another)
};

void set_masking(HWND dialog, bool hide) {
    HWND edit = GetDlgItem(dialog, IDC_PASSWORD_TEXT);
    SendMessageW(edit, EM_SETPASSWORDCHAR, hide ? WPARAM('*') : 0, 0);
    InvalidateRect(edit, nullptr, TRUE);
}

void on_init(HWND dialog, PasswordAsk& a) {
    orv::win::centre_over_owner(dialog);
    SendDlgItemMessageW(dialog, a.edit, EM_LIMITTEXT, WPARAM(a.edit_limit), 0);
    if (a.edit == IDC_PASSWORD_TEXT) {
        const bool hide = a.program->settings.hide_password != 0;
        set_masking(dialog, hide);
        CheckDlgButton(dialog, IDC_HIDE_PASSWORD_BOX, hide ? BST_CHECKED : BST_UNCHECKED);
    }
    SetFocus(GetDlgItem(dialog, a.edit));
    if (a.run) {
        std::lock_guard<std::mutex> hold(a.run->lock);
        a.run->dialog = dialog;
    }
}

void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// The device's answer to one try; the dialog stays unless the device took it or hung up.
void on_answer(HWND dialog, PasswordAsk& a, orv::session::LoginAnswer answer) {
    using orv::session::LoginAnswer;
    if (answer == LoginAnswer::accepted) {
        EndDialog(dialog, kEndedTyped);
    } else if (answer == LoginAnswer::lost) {
        EndDialog(dialog, kEndedLinkLost); // nothing was refused: the flow says what happened
    } else {
        MessageBoxW(dialog, L"The password is incorrect", L"Password", MB_OK | MB_ICONSTOP);
        if (answer == LoginAnswer::refused_last)
            EndDialog(dialog, kEndedLinkLost);
        else
            SetFocus(GetDlgItem(dialog, a.edit));
    }
    a.trying = false;
}

// One try of the device's password, on the handshake's worker; the answer comes as
// kMsgLoginAnswered.
void try_password(PasswordAsk& a) {
    a.trying = true;
    {
        std::lock_guard<std::mutex> hold(a.run->lock);
        wipe(a.run->typed);
        a.run->typed = std::move(a.text);
        a.run->offered = true;
    }
    wipe(a.text);
    a.run->changed.notify_all();
}

void on_ok(HWND dialog, PasswordAsk& a) {
    if (a.trying) return;
    wchar_t typed[client::kMaxProxySecret + 1] = {};
    static_assert(kEditLimit <= client::kMaxProxySecret);
    GetDlgItemTextW(dialog, a.edit, typed, a.edit_limit + 1);
    a.text = orv::win::to_ansi(std::wstring_view(typed), a.most);
    SecureZeroMemory(typed, sizeof typed);
    SetDlgItemTextW(dialog, a.edit, L"");
    if (a.run)
        try_password(a);
    else
        EndDialog(dialog, kEndedTyped);
}

INT_PTR password_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    auto* a = reinterpret_cast<PasswordAsk*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lp);
        on_init(dialog, *reinterpret_cast<PasswordAsk*>(lp));
        return FALSE; // the focus is set
    case orv::app::kMsgLoginAnswered:
        if (a && a->trying) on_answer(dialog, *a, orv::session::LoginAnswer(wp));
        return TRUE;
    case WM_COMMAND:
        if (!a) break;
        switch (LOWORD(wp)) {
        case IDC_HIDE_PASSWORD_BOX: {
            const bool hide = IsDlgButtonChecked(dialog, IDC_HIDE_PASSWORD_BOX) == BST_CHECKED;
            a->program->settings.hide_password = hide ? 1 : 0;
            set_masking(dialog, hide);
            SetFocus(GetDlgItem(dialog, IDC_PASSWORD_TEXT));
            return TRUE;
        }
        case IDOK:
            on_ok(dialog, *a);
            return TRUE;
        case IDCANCEL:
            if (a->trying) return TRUE;
            SetDlgItemTextW(dialog, a->edit, L"");
            EndDialog(dialog, kEndedCancel);
            return TRUE;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

// The dialog `name` for `a`; true with the text typed on OK.
bool ask(ViewerProgram& program, HWND owner, const wchar_t* name, PasswordAsk& a) {
    return DialogBoxParamW(program.instance, name, owner,
                           orv::win::guarded_dialog_proc<password_proc>,
                           reinterpret_cast<LPARAM>(&a)) == kEndedTyped;
}

} // namespace

std::optional<std::string> ask_proxy_secret(ViewerProgram& program, HWND owner, bool again) {
    if (again)
        MessageBoxW(owner, L"The proxy server did not accept the secret", L"Proxy Server Secret",
                    MB_OK | MB_ICONSTOP);
    PasswordAsk a{
        &program, {}, IDC_RELAY_SECRET_TEXT, int(client::kMaxProxySecret), client::kMaxProxySecret};
    if (!ask(program, owner, L"RELAYSECRET", a) || a.text.empty()) return std::nullopt;
    return std::move(a.text);
}

void answer_password_wanted(ViewerProgram& program, HWND owner, HandshakeRun& run) {
    PasswordAsk a{&program, {}};
    a.run = &run;
    struct Desk {
        HandshakeRun& run;
        ~Desk() {
            {
                std::lock_guard<std::mutex> hold(run.lock);
                run.dialog = nullptr;
                run.gave_up = true; // the worker's last answer was taken, or the user gave up
            }
            run.changed.notify_all();
        }
    } desk{run};
    DialogBoxParamW(program.instance, L"PASSWORD", owner,
                    orv::win::guarded_dialog_proc<password_proc>, reinterpret_cast<LPARAM>(&a));
}

} // namespace orv::shell
