// The definition dialog ("NEWCONNECTION"): creates a stored connection or edits one. It enables
// the fields the chosen link kind uses, fills in the kind's usual port, refuses a missing name and
// ports the kind cannot use, and on OK stores the definition, refreshes the Connections list and
// saves every setting.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "viewer/res/link_kind_names_win.h"
#include "viewer/res/resource_ids.h"
#include "viewer/shell/definition_rules.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/manager_win.h"
#include "viewer/shell/settings_registry_win.h"
#include "viewer/window/skins_win.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/text.h"

namespace orv::shell {

namespace {

constexpr wchar_t kCaption[] = L"New/Edit Connection";
constexpr int kNameReadChars = 256; // the name edit is read up to 255 characters

// The colour chooser's custom colours: kept for the whole program run.
std::array<COLORREF, 16> g_custom_colours{};

struct DefinitionEdit {
    ViewerProgram* program = nullptr;
    int index = -1; // -1: a new definition
    COLORREF colour = 0;
};

void fill_combo(HWND dialog, int id, const std::vector<std::wstring>& items, uint32_t selection) {
    for (const std::wstring& s : items)
        SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    SendDlgItemMessageW(dialog, id, CB_SETCURSEL, selection, 0);
}

uint32_t selection(HWND dialog, int id) {
    const LRESULT i = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
    return i == CB_ERR ? 0 : uint32_t(i);
}

void check(HWND dialog, int id, uint32_t on) {
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}
uint32_t checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
}
uint32_t first_checked(HWND dialog, int first, int last) {
    for (int id = first; id <= last; ++id)
        if (checked(dialog, id)) return uint32_t(id - first);
    return 0;
}
void enable(HWND dialog, int id, bool on) {
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// Enables the port and address for the kind; when the user picked it, fills in its usual port.
void apply_kind(HWND dialog, bool picked) {
    const KindFields f = kind_fields(selection(dialog, IDC_DEF_KIND));
    enable(dialog, IDC_DEF_PORT, f.port);
    enable(dialog, IDC_DEF_ADDRESS, f.address);
    if (picked && f.usual_port) SetDlgItemInt(dialog, IDC_DEF_PORT, *f.usual_port, FALSE);
}

// "Show Mouse Cursor" only means something for AVI recordings.
void follow_recording(HWND dialog) {
    enable(dialog, IDC_DEF_SHOW_MOUSE, checked(dialog, IDC_RECORD_AVI) != 0);
}

void show(HWND dialog, DefinitionEdit& e) {
    const Settings& s = e.program->settings;
    const bool editing = e.index >= 0;
    if (editing) SetWindowTextW(dialog, L"Edit Connection");
    e.colour = 0;
    orv::win::centre_over_owner(dialog);
    SendDlgItemMessageW(dialog, IDC_DEF_NAME, EM_LIMITTEXT, kDefinitionNameCapacity - 1, 0);
    SendDlgItemMessageW(dialog, IDC_DEF_PORT, EM_LIMITTEXT, 5, 0);
    // Blank, not four zeros: typing into a field that shows "0" would keep the zero in front.
    SendDlgItemMessageW(dialog, IDC_DEF_ADDRESS, IPM_CLEARADDRESS, 0, 0);

    fill_combo(dialog, IDC_DEF_IMAGE_FORMAT, {L"BMP", L"BMP24", L"GIF", L"JPEG"},
               std::min(s.click_format, 3u));
    fill_combo(dialog, IDC_DEF_SCALE, {L"1X", L"2X", L"3X", L"4X"}, clamp_scale(s.scale) - 1);
    std::vector<std::wstring> rates;
    for (int fps = 1; fps <= 18; ++fps)
        rates.push_back(std::to_wstring(fps) + L" fps");
    fill_combo(dialog, IDC_DEF_REFRESH, rates, clamp_refresh(s.refresh) - 1);
    std::vector<std::wstring> kinds;
    for (uint32_t k = 0; k < kKindCount; ++k)
        kinds.push_back(orv::app::link_kind_name(e.program->instance, k));
    fill_combo(dialog, IDC_DEF_KIND, kinds, 0);
    // "None" and the skins SKINS.INI lists; a new definition starts at the default skin. Without
    // skins the list is disabled.
    std::vector<std::wstring> skins{L"None"};
    if (e.program->devices.skins)
        for (const std::string& name : e.program->devices.skins->skin_names)
            skins.push_back(orv::win::to_wide(name));
    const uint32_t skin = editing ? s.definitions[size_t(e.index)].skin : s.current_skin;
    fill_combo(dialog, IDC_DEF_SKIN, skins, skin < skins.size() ? skin : 0);
    enable(dialog, IDC_DEF_SKIN, skins.size() > 1);

    if (editing) {
        const ConnectionDefinition& d = s.definitions[size_t(e.index)];
        SetDlgItemTextW(dialog, IDC_DEF_NAME, orv::win::to_wide(d.name).c_str());
        check(dialog, IDC_DEF_AUTO_CONNECT, d.auto_connect);
        check(dialog, IDC_DEF_LOW_COLOUR, d.low_colour);
        check(dialog, IDC_DEF_QUEUE_EVENTS, d.queue_events);
        check(dialog, IDC_DEF_MAXIMIZED, d.open_maximized);
        SendDlgItemMessageW(dialog, IDC_DEF_KIND, CB_SETCURSEL, std::min(d.kind, kKindCount - 1),
                            0);
        SendDlgItemMessageW(dialog, IDC_DEF_SCALE, CB_SETCURSEL, clamp_scale(d.scale) - 1, 0);
        SetDlgItemInt(dialog, IDC_DEF_PORT, d.port, FALSE);
        SendDlgItemMessageW(dialog, IDC_DEF_REFRESH, CB_SETCURSEL, clamp_refresh(d.refresh) - 1, 0);
        if (d.address != 0)
            SendDlgItemMessageW(dialog, IDC_DEF_ADDRESS, IPM_SETADDRESS, 0, LPARAM(d.address));
        CheckRadioButton(dialog, IDC_RECORD_SCRIPT, IDC_RECORD_AVI,
                         IDC_RECORD_SCRIPT + int(std::min(d.recording_method, 1u)));
        CheckRadioButton(dialog, IDC_CAPTURE_FILE, IDC_CAPTURE_ONE_CLICK,
                         IDC_CAPTURE_FILE + int(std::min(d.capture_target, 2u)));
        SendDlgItemMessageW(dialog, IDC_DEF_IMAGE_FORMAT, CB_SETCURSEL,
                            std::min(d.image_format, 3u), 0);
        e.colour = d.background;
        check(dialog, IDC_DEF_SHOW_MOUSE, d.recording_method == 1 ? d.show_cursor : 0);
    } else {
        SetDlgItemTextW(dialog, IDC_DEF_NAME, L"New Connection");
        CheckRadioButton(dialog, IDC_RECORD_SCRIPT, IDC_RECORD_AVI,
                         IDC_RECORD_SCRIPT + int(std::min(s.recording_method, 1u)));
        check(dialog, IDC_DEF_SHOW_MOUSE, s.recording_method == 1 ? s.show_mouse : 0);
        CheckRadioButton(dialog, IDC_CAPTURE_FILE, IDC_CAPTURE_ONE_CLICK,
                         IDC_CAPTURE_FILE + int(std::min(s.capture, 2u)));
    }
    follow_recording(dialog);
    apply_kind(dialog, false);
}

void refuse(HWND dialog, std::string_view text) {
    MessageBoxW(dialog, orv::win::to_wide(text).c_str(), kCaption, MB_OK | MB_ICONSTOP);
}

// OK: checks, then stores the definition and saves. False keeps the dialog open.
bool store(HWND dialog, DefinitionEdit& e) {
    Settings& s = e.program->settings;
    wchar_t typed[kNameReadChars] = {};
    GetDlgItemTextW(dialog, IDC_DEF_NAME, typed, kNameReadChars);
    const std::string name = orv::win::to_ansi(typed, kDefinitionNameCapacity - 1);
    const uint32_t kind = selection(dialog, IDC_DEF_KIND);
    const uint32_t scale = selection(dialog, IDC_DEF_SCALE) + 1;
    const uint32_t port = GetDlgItemInt(dialog, IDC_DEF_PORT, nullptr, FALSE);
    if (auto problem = definition_problem(typed[0] ? name : std::string(), kind, port)) {
        refuse(dialog, *problem);
        return false;
    }
    if (e.index < 0 && s.definitions.size() >= kMaxDefinitions) {
        MessageBeep(0);
        return true; // the list filled up meanwhile: nothing to add to
    }
    if (e.index >= int(s.definitions.size())) return true; // the definition went meanwhile
    const size_t at = e.index < 0 ? s.definitions.size() : size_t(e.index);
    if (e.index < 0) s.definitions.emplace_back();
    ConnectionDefinition& d = s.definitions[at];
    d.name = name;
    d.auto_connect = checked(dialog, IDC_DEF_AUTO_CONNECT);
    d.low_colour = checked(dialog, IDC_DEF_LOW_COLOUR);
    d.queue_events = checked(dialog, IDC_DEF_QUEUE_EVENTS);
    d.open_maximized = checked(dialog, IDC_DEF_MAXIMIZED);
    d.show_cursor = checked(dialog, IDC_DEF_SHOW_MOUSE);
    d.kind = kind;
    d.scale = scale;
    d.skin = selection(dialog, IDC_DEF_SKIN);
    d.refresh = selection(dialog, IDC_DEF_REFRESH) + 1;
    d.image_format = selection(dialog, IDC_DEF_IMAGE_FORMAT);
    d.background = e.colour;
    d.capture_target = first_checked(dialog, IDC_CAPTURE_FILE, IDC_CAPTURE_ONE_CLICK);
    d.recording_method = first_checked(dialog, IDC_RECORD_SCRIPT, IDC_RECORD_AVI);
    DWORD address = 0;
    SendDlgItemMessageW(dialog, IDC_DEF_ADDRESS, IPM_GETADDRESS, 0,
                        reinterpret_cast<LPARAM>(&address));
    d.address = address;
    d.port = port;
    refresh_connections(*e.program, int(at));
    save_registry_settings(s);
    return true;
}

void choose_colour(HWND dialog, DefinitionEdit& e) {
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = dialog;
    cc.rgbResult = e.colour;
    cc.lpCustColors = g_custom_colours.data();
    cc.Flags = CC_RGBINIT | CC_SOLIDCOLOR | CC_ANYCOLOR;
    if (!ChooseColorW(&cc)) return;
    e.colour = cc.rgbResult;
    InvalidateRect(GetDlgItem(dialog, IDC_DEF_SAMPLE), nullptr, TRUE);
}

void draw_sample(const DRAWITEMSTRUCT& di, COLORREF colour) {
    orv::win::Brush brush(CreateSolidBrush(colour));
    FillRect(di.hDC, &di.rcItem, brush.get());
}

INT_PTR definition_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    {
        auto* e = reinterpret_cast<DefinitionEdit*>(GetWindowLongPtrW(dialog, DWLP_USER));
        switch (msg) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lp);
            show(dialog, *reinterpret_cast<DefinitionEdit*>(lp));
            return TRUE;
        case WM_DRAWITEM: {
            const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            if (!e || wp != IDC_DEF_SAMPLE) break;
            draw_sample(*di, e->colour);
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        case WM_COMMAND:
            if (!e) break;
            switch (LOWORD(wp)) {
            case IDOK:
                if (store(dialog, *e)) EndDialog(dialog, IDOK);
                return TRUE;
            case IDCANCEL:
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            case IDC_DEF_KIND:
                if (HIWORD(wp) == CBN_SELCHANGE) apply_kind(dialog, true);
                return TRUE;
            case IDC_RECORD_SCRIPT:
            case IDC_RECORD_AVI:
                follow_recording(dialog);
                return TRUE;
            case IDC_DEF_CHANGE:
                choose_colour(dialog, *e);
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

} // namespace

void definition_dialog(ViewerProgram& program, HWND owner, int index) {
    if (index >= int(program.settings.definitions.size())) return;
    DefinitionEdit e{&program, index < 0 ? -1 : index};
    DialogBoxParamW(program.instance, L"NEWCONNECTION", owner,
                    orv::win::guarded_dialog_proc<definition_proc>, reinterpret_cast<LPARAM>(&e));
}

} // namespace orv::shell
