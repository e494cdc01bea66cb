// orv_scripts_probe.exe: the scripts end-to-end driver's hands inside the viewer's Wine prefix.
// It finds the viewer's windows and dialogs by class or title and drives them by messages, as a
// user's clicks would, where X input cannot reach a control reliably.
//
//   dialog TITLE            exit 0 when a visible top-level window has this title
//   texts TITLE             the texts of the window's static controls, joined by " | "
//   set TITLE ID TEXT       sets the text of control ID
//   edit TITLE TEXT         sets the text of the first visible edit control (file dialogs' name)
//   check TITLE ID          ticks check box ID
//   click TITLE ID          presses button ID (IDOK 1, IDCANCEL 2 too)
//   select TITLE ID INDEX   selects list box row INDEX and tells the dialog
//   command ID [manager]    posts WM_COMMAND ID to the device window (or the manager)
//   close                   posts WM_CLOSE to the device window
//   scenario ROW            selects row ROW of the manager's Scripts list (keys Home, Down...)
//   title                   the device window's title
//   count                   the number of device windows
// Exit code 1 when the window asked for does not exist.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/probe/probe_win.h"

namespace {

HWND device() {
    return FindWindowW(L"ORVCLASS", nullptr);
}
HWND manager() {
    return FindWindowW(L"ORVCONNECTIONS", nullptr);
}

HWND titled(const wchar_t* title) {
    HWND w = FindWindowW(nullptr, title);
    return w && IsWindowVisible(w) ? w : nullptr;
}

struct Found {
    const wchar_t* cls;
    HWND hwnd = nullptr;
    std::wstring texts;
};

BOOL CALLBACK first_edit(HWND w, LPARAM lp) {
    auto* f = reinterpret_cast<Found*>(lp);
    wchar_t cls[64] = L"";
    GetClassNameW(w, cls, 64);
    if (lstrcmpiW(cls, f->cls) == 0 && IsWindowVisible(w)) {
        f->hwnd = w;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK static_texts(HWND w, LPARAM lp) {
    auto* f = reinterpret_cast<Found*>(lp);
    wchar_t cls[64] = L"", text[512] = L"";
    GetClassNameW(w, cls, 64);
    if (lstrcmpiW(cls, L"Static") == 0 && GetWindowTextW(w, text, 512) > 0) {
        if (!f->texts.empty()) f->texts += L" | ";
        f->texts += text;
    }
    return TRUE;
}

void print(const std::wstring& text) {
    std::printf("%s\n", orv::probe::utf8(text).c_str());
}

int dialog_command(int argc, wchar_t** argv) {
    const std::wstring op = argv[1];
    HWND dlg = titled(argv[2]);
    if (!dlg) return 1;
    if (op == L"dialog") return 0;
    if (op == L"texts") {
        Found f{L"Static", nullptr, {}};
        EnumChildWindows(dlg, static_texts, reinterpret_cast<LPARAM>(&f));
        print(f.texts);
        return 0;
    }
    if (op == L"edit" && argc > 3) {
        Found f{L"Edit", nullptr, {}};
        EnumChildWindows(dlg, first_edit, reinterpret_cast<LPARAM>(&f));
        if (!f.hwnd) return 1;
        SendMessageW(f.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[3]));
        return 0;
    }
    if (argc < 4) return 2;
    const int id = _wtoi(argv[3]);
    HWND control = GetDlgItem(dlg, id);
    if (op == L"set" && argc > 4) {
        return SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4])) ? 0 : 1;
    }
    if (op == L"check") {
        SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
        return 0;
    }
    if (op == L"click") {
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
        return 0;
    }
    if (op == L"select" && argc > 4) {
        SendMessageW(control, LB_SETCURSEL, WPARAM(_wtoi(argv[4])), 0);
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(control));
        return 0;
    }
    return 2;
}

// Selects a row of the Scripts list the way the keyboard does (Home, then Down).
int select_scenario(int row) {
    HWND m = manager();
    HWND list = m ? GetDlgItem(m, 1021) : nullptr;
    if (!list) return 1;
    SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < row; ++i)
        SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring op = argv[1];
    if (op == L"count") {
        int n = 0;
        for (HWND w = FindWindowExW(nullptr, nullptr, L"ORVCLASS", nullptr); w;
             w = FindWindowExW(nullptr, w, L"ORVCLASS", nullptr))
            if (IsWindowVisible(w)) ++n;
        std::printf("%d\n", n);
        return 0;
    }
    if (op == L"title") {
        HWND w = device();
        if (!w) return 1;
        wchar_t text[512] = L"";
        GetWindowTextW(w, text, 512);
        print(text);
        return 0;
    }
    if (op == L"close") {
        HWND w = device();
        return w && PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (op == L"command" && argc > 2) {
        HWND w = argc > 3 ? manager() : device();
        return w && PostMessageW(w, WM_COMMAND, WPARAM(_wtoi(argv[2])), 0) ? 0 : 1;
    }
    if (op == L"scenario" && argc > 2) return select_scenario(_wtoi(argv[2]));
    if (argc > 2) return dialog_command(argc, argv);
    return 2;
}
