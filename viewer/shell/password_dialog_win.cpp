// The password dialog ("PASSWORD", "Password Required"): asks for the password of a device whose
// handshake needs one. The handshake sends the text as LOGIN and reads the device's answer; when
// the device refuses it, the handshake asks again and the user first hears "The password is
// incorrect". The viewer neither stores nor compares the password, and the text typed is wiped
// from the dialog's memory once handed over. "Hide Password" masks the edit and is remembered as
// the program's HidePassword setting. The proxy server's shared secret is asked the same way
// ("RELAYSECRET", always masked) and kept in memory only, for the run.
#include <algorithm>
#include <memory>

#include "viewer/res/resource_ids.h"
#include "viewer/shell/connection_flows_win.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/discovery.h"
#include "win/guard.h"
#include "win/text.h"

namespace orv::shell {

namespace {

constexpr int kEditLimit = 32;
constexpr size_t kPasswordMax = 31; // LOGIN's fixed text holds 31 characters and a zero

struct PasswordAsk {
    ViewerProgram* program = nullptr;
    std::string text;
    int edit = IDC_PASSWORD_TEXT; // the secret's edit has no "Hide Password" beside it
    int edit_limit = kEditLimit;
    size_t most = kPasswordMax;
};

void set_masking(HWND dialog, bool hide) {
    HWND edit = GetDlgItem(dialog, IDC_PASSWORD_TEXT);
    SendMessageW(edit, EM_SETPASSWORDCHAR, hide ? WPARAM('*') : 0, 0);
    InvalidateRect(edit, nullptr, TRUE);
}

void on_init(HWND dialog, PasswordAsk& a) {
    centre_dialog(dialog);
    SendDlgItemMessageW(dialog, a.edit, EM_LIMITTEXT, WPARAM(a.edit_limit), 0);
    if (a.edit == IDC_PASSWORD_TEXT) {
        const bool hide = a.program->settings.hide_password != 0;
        set_masking(dialog, hide);
        CheckDlgButton(dialog, IDC_HIDE_PASSWORD_BOX, hide ? BST_CHECKED : BST_UNCHECKED);
    }
    SetFocus(GetDlgItem(dialog, a.edit));
}

void on_ok(HWND dialog, PasswordAsk& a) {
    wchar_t typed[kMaxProxySecret + 1] = {};
    static_assert(kEditLimit <= kMaxProxySecret);
    GetDlgItemTextW(dialog, a.edit, typed, a.edit_limit + 1);
    a.text = orv::win::to_ansi(std::wstring_view(typed), a.most);
    SecureZeroMemory(typed, sizeof typed);
    SetDlgItemTextW(dialog, a.edit, L"");
    EndDialog(dialog, 1);
}

INT_PTR password_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    auto* a = reinterpret_cast<PasswordAsk*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lp);
        on_init(dialog, *reinterpret_cast<PasswordAsk*>(lp));
        return FALSE; // the focus is set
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
            SetDlgItemTextW(dialog, a->edit, L"");
            EndDialog(dialog, 2);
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
                           reinterpret_cast<LPARAM>(&a)) == 1;
}

} // namespace

std::optional<std::string> ask_proxy_secret(ViewerProgram& program, HWND owner, bool again) {
    if (again)
        MessageBoxW(owner, L"The proxy server did not accept the secret", L"Proxy Server Secret",
                    MB_OK | MB_ICONSTOP);
    PasswordAsk a{&program, {}, IDC_RELAY_SECRET_TEXT, int(kMaxProxySecret), kMaxProxySecret};
    if (!ask(program, owner, L"RELAYSECRET", a) || a.text.empty()) return std::nullopt;
    return std::move(a.text);
}

orv::session::PasswordPrompt password_prompt(ViewerProgram& program, HWND owner) {
    auto asked = std::make_shared<bool>(false);
    return [&program, owner, asked](uint32_t, std::string& password) {
        if (*asked)
            MessageBoxW(owner, L"The password is incorrect", L"Password", MB_OK | MB_ICONSTOP);
        *asked = true;
        PasswordAsk a{&program, {}};
        if (!ask(program, owner, L"PASSWORD", a)) return false;
        password.swap(a.text);
        std::fill(a.text.begin(), a.text.end(), '\0');
        return true;
    };
}

} // namespace orv::shell
