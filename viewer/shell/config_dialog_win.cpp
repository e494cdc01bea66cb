// The "CONFIG" template in its two roles (program defaults, one device window), the About box and
// dialog centring. Each dialog edits a copy of a plain record; the caller applies it on OK.
#include <shlobj.h>

#include <algorithm>
#include <cstdio>

#include "viewer/explorer/explorer_win.h"
#include "viewer/res/resource_ids.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/settings_registry_win.h"
#include "viewer/window/skins_win.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/text.h"

namespace orv::shell {

namespace {

// What the template shows and reads back.
struct ConfigValues {
    bool defaults = true; // Default Settings (else Configure of one window)
    std::vector<std::string> skin_names;
    uint32_t image_format = 0, scale = 1, refresh = 10, sixteen_colour = 0, queue_events = 0;
    uint32_t show_cursor = 1, accept_inbound = 1, inbound_port = 1901, skin_shown = 0, skin = 0;
    uint32_t recording_method = 0, capture = 0;
    std::string script_dir;
};

void fill_combo(HWND dialog, int id, std::initializer_list<const wchar_t*> items,
                uint32_t selection) {
    for (const wchar_t* s : items)
        SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, selection, 0);
}

uint32_t combo_selection(HWND dialog, int id, uint32_t fallback) {
    const LRESULT i = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    return i == CB_ERR ? fallback : uint32_t(i);
}

void check(HWND dialog, int id, uint32_t on) {
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}
uint32_t checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
}

void show_values(HWND dialog, const ConfigValues& v) {
    SetWindowTextW(dialog, v.defaults ? L"Default Settings" : L"Configure");
    fill_combo(dialog, IDC_IMAGE_FORMAT, {L"BMP", L"BMP24", L"GIF", L"JPEG"},
               std::min(v.image_format, 3u));
    fill_combo(dialog, IDC_SCALE, {L"1x", L"2x", L"3x", L"4x"}, std::clamp(v.scale, 1u, 4u) - 1);
    for (int fps = 1; fps <= 18; ++fps) {
        wchar_t text[16];
        swprintf(text, 16, L"%d fps", fps);
        SendDlgItemMessageW(dialog, IDC_REFRESH, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendDlgItemMessageW(dialog, IDC_REFRESH, CB_SETCURSEL, std::clamp(v.refresh, 1u, 18u) - 1, 0);
    check(dialog, IDC_SIXTEEN_COLOUR, v.sixteen_colour);
    check(dialog, IDC_QUEUE_EVENTS, v.queue_events);
    check(dialog, IDC_SHOW_CURSOR, v.show_cursor);
    // "None" and the skins of SKINS.INI; without skins both skin controls are disabled.
    fill_combo(dialog, IDC_SKIN, {L"None"}, 0);
    for (const std::string& name : v.skin_names)
        SendDlgItemMessageW(dialog, IDC_SKIN, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(orv::win::to_wide(name).c_str()));
    SendDlgItemMessageW(dialog, IDC_SKIN, CB_SETCURSEL, v.skin <= v.skin_names.size() ? v.skin : 0,
                        0);
    check(dialog, IDC_SHOW_SKIN, v.skin_shown);
    EnableWindow(GetDlgItem(dialog, IDC_SKIN), !v.skin_names.empty());
    EnableWindow(GetDlgItem(dialog, IDC_SHOW_SKIN), !v.skin_names.empty());
    CheckRadioButton(dialog, IDC_RECORD_SCRIPT, IDC_RECORD_AVI,
                     IDC_RECORD_SCRIPT + int(std::min(v.recording_method, 1u)));
    CheckRadioButton(dialog, IDC_CAPTURE_FILE, IDC_CAPTURE_ONE_CLICK,
                     IDC_CAPTURE_FILE + int(std::min(v.capture, 2u)));
    if (v.defaults) {
        check(dialog, IDC_ACCEPT_INBOUND, v.accept_inbound);
        SendDlgItemMessageW(dialog, IDC_INBOUND_PORT, EM_LIMITTEXT, 5, 0);
        SetDlgItemInt(dialog, IDC_INBOUND_PORT, v.inbound_port, FALSE);
        SendDlgItemMessageW(dialog, IDC_SCRIPT_DIR, EM_LIMITTEXT, kScriptDirCapacity - 1, 0);
        SetDlgItemTextW(dialog, IDC_SCRIPT_DIR, orv::win::to_wide(v.script_dir).c_str());
    } else {
        EnableWindow(GetDlgItem(dialog, IDC_SCRIPT_DIR), FALSE);
        EnableWindow(GetDlgItem(dialog, IDC_BROWSE), FALSE);
    }
}

uint32_t first_checked(HWND dialog, int first, int last) {
    for (int id = first; id <= last; ++id)
        if (checked(dialog, id)) return uint32_t(id - first);
    return 0;
}

void read_values(HWND dialog, ConfigValues& v) {
    v.image_format = combo_selection(dialog, IDC_IMAGE_FORMAT, v.image_format);
    v.scale = combo_selection(dialog, IDC_SCALE, v.scale - 1) + 1;
    v.refresh = combo_selection(dialog, IDC_REFRESH, v.refresh - 1) + 1;
    v.sixteen_colour = checked(dialog, IDC_SIXTEEN_COLOUR);
    v.queue_events = checked(dialog, IDC_QUEUE_EVENTS);
    v.show_cursor = checked(dialog, IDC_SHOW_CURSOR);
    v.skin_shown = checked(dialog, IDC_SHOW_SKIN);
    v.skin = v.skin_names.empty() ? 0 : combo_selection(dialog, IDC_SKIN, v.skin);
    v.recording_method = first_checked(dialog, IDC_RECORD_SCRIPT, IDC_RECORD_AVI);
    v.capture = first_checked(dialog, IDC_CAPTURE_FILE, IDC_CAPTURE_ONE_CLICK);
    if (v.defaults) {
        v.accept_inbound = checked(dialog, IDC_ACCEPT_INBOUND);
        wchar_t dir[kScriptDirCapacity] = {};
        GetDlgItemTextW(dialog, IDC_SCRIPT_DIR, dir, int(kScriptDirCapacity));
        v.script_dir = orv::win::to_ansi(dir).substr(0, kScriptDirCapacity - 1);
    }
}

// The "Select Directory" chooser started at the edit's text; OK puts the folder shown last there.
void browse(HWND dialog) {
    wchar_t start[MAX_PATH] = {};
    GetDlgItemTextW(dialog, IDC_SCRIPT_DIR, start, MAX_PATH);
    std::string path = orv::win::to_ansi(start);
    if (orv::explorer::choose_folder(GetModuleHandleW(nullptr), dialog, path))
        SetDlgItemTextW(dialog, IDC_SCRIPT_DIR, orv::win::to_wide(path).c_str());
}

INT_PTR config_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    {
        auto* v = reinterpret_cast<ConfigValues*>(GetWindowLongPtrW(dialog, DWLP_USER));
        switch (msg) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lp);
            show_values(dialog, *reinterpret_cast<ConfigValues*>(lp));
            orv::win::centre_over_owner(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wp)) {
            case IDOK:
                read_values(dialog, *v);
                EndDialog(dialog, IDOK);
                return TRUE;
            case IDCANCEL:
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            case IDC_BROWSE:
                browse(dialog);
                return TRUE;
            default:
                break;
            }
            break;
        default:
            break;
        }
    }
    return FALSE;
}

bool run_config(ViewerProgram& program, HWND owner, ConfigValues& v) {
    return DialogBoxParamW(program.instance, L"CONFIG", owner,
                           orv::win::guarded_dialog_proc<config_proc>,
                           reinterpret_cast<LPARAM>(&v)) == IDOK;
}

INT_PTR about_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        orv::win::centre_over_owner(dialog);
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

} // namespace

void default_settings_dialog(ViewerProgram& program, HWND owner) {
    Settings& s = program.settings;
    ConfigValues v;
    v.defaults = true;
    v.image_format = s.click_format, v.scale = s.scale, v.refresh = s.refresh;
    v.sixteen_colour = s.colour_mode, v.queue_events = s.queue_events, v.show_cursor = s.show_mouse;
    v.accept_inbound = s.accept_inbound, v.inbound_port = s.inbound_port;
    v.skin_shown = s.skin, v.skin = s.current_skin;
    if (program.devices.skins) v.skin_names = program.devices.skins->skin_names;
    v.recording_method = s.recording_method, v.capture = s.capture, v.script_dir = s.script_dir;
    if (!run_config(program, owner, v)) return;
    s.click_format = v.image_format, s.scale = v.scale, s.refresh = v.refresh;
    s.colour_mode = v.sixteen_colour, s.queue_events = v.queue_events, s.show_mouse = v.show_cursor;
    s.accept_inbound = v.accept_inbound, s.skin = v.skin_shown;
    s.current_skin = v.skin;
    s.recording_method = v.recording_method, s.capture = v.capture;
    if (!v.script_dir.empty()) s.script_dir = v.script_dir;
    save_registry_settings(s);
}

void configure_dialog(ViewerProgram& program, HWND owner, uint32_t slot) {
    auto& rec = program.session->windows[slot % orv::session::kSlotCount];
    auto& st = program.session->sessions[slot % orv::session::kSlotCount];
    ConfigValues v;
    v.defaults = false;
    v.image_format = rec.image_format, v.scale = rec.scale, v.refresh = st.refresh;
    v.sixteen_colour = st.sixteen_colour, v.queue_events = rec.queue_events,
    v.show_cursor = rec.show_cursor;
    if (program.devices.skins) v.skin_names = program.devices.skins->skin_names;
    const bool shown_before = orv::window::window_shows_skin(owner);
    v.skin_shown = shown_before ? 1 : 0, v.skin = rec.skin_number;
    v.recording_method = rec.recording_method, v.capture = rec.capture_target;
    if (!run_config(program, owner, v)) return;
    rec.image_format = v.image_format;
    if (v.scale != rec.scale) {
        rec.scale = v.scale;
        PostMessageW(owner, WM_COMMAND, IDM_FIT, 0);
    }
    st.refresh = v.refresh;
    if (v.sixteen_colour != st.sixteen_colour)
        PostMessageW(owner, WM_COMMAND, IDM_SIXTEEN_COLOUR, 0);
    rec.queue_events = v.queue_events, rec.show_cursor = v.show_cursor;
    rec.recording_method = v.recording_method, rec.capture_target = v.capture;
    // A skin change takes the skin down and puts the new one up; "Show Skin" toggles it.
    const bool show = v.skin_shown != 0;
    if (show == shown_before) {
        if (show && v.skin != rec.skin_number) {
            rec.skin_number = v.skin;
            PostMessageW(owner, WM_COMMAND, IDM_TOGGLE_SKIN, 0);
            PostMessageW(owner, WM_COMMAND, IDM_TOGGLE_SKIN, 0);
        }
    } else {
        rec.skin_number = v.skin;
        PostMessageW(owner, WM_COMMAND, IDM_TOGGLE_SKIN, 0);
    }
}

void about_dialog(ViewerProgram& program, HWND owner) {
    DialogBoxParamW(program.instance, L"ABOUT", owner, orv::win::guarded_dialog_proc<about_proc>,
                    0);
}

} // namespace orv::shell
