// The scenario dialog ("NEWSCRIPT") and the device chooser ("RUNSCRIPT") (see
// scripts_program_win.h).
//
// The scenario dialog edits a ScenarioDraft, a copy of the record: its buttons change the draft
// at once, OK checks the fields in the draft's order and stores the result, and Cancel leaves the
// stored scenario exactly as it was, script list included.
#include "viewer/scripts/scripts_program_win.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>

#include "viewer/res/link_kind_names_win.h"
#include "viewer/res/resource_ids.h"
#include "viewer/scripts/scenario_draft.h"
#include "viewer/scripts/script_files_win.h"
#include "win/guard.h"
#include "win/list_view.h"
#include "win/placement.h"
#include "win/text.h"

namespace orv::scripts {

namespace {

struct ScenarioDialog {
    ScriptsProgram* program = nullptr;
    int index = -1; // -1: a new scenario
    ScenarioDraft draft;
    int selected = -1; // the list's selected script, whose loop fields the dialog shows
};

std::string item_text(HWND dlg, int id) {
    wchar_t text[512] = L"";
    GetDlgItemTextW(dlg, id, text, 512);
    return orv::win::to_ansi(std::wstring_view(text));
}

uint32_t item_number(HWND dlg, int id) {
    return uint32_t(std::max<int64_t>(0, read_script_number(item_text(dlg, id))));
}

void set_number(HWND dlg, int id, uint32_t value) {
    SetDlgItemTextW(dlg, id, std::to_wstring(value).c_str());
}

bool checked(HWND dlg, int id) {
    return IsDlgButtonChecked(dlg, id) == BST_CHECKED;
}

// Stores the shown loop fields into the selected script.
void keep_script_fields(HWND dlg, ScenarioDialog& d) {
    if (d.selected >= 0)
        d.draft.set_script_loop(size_t(d.selected), item_number(dlg, IDC_SCRIPT_LOOP_COUNT),
                                item_number(dlg, IDC_SCRIPT_LOOP_DELAY));
}

void select_script(HWND dlg, ScenarioDialog& d, int i) {
    const ScenarioRecord& r = d.draft.record();
    d.selected = i >= 0 && uint32_t(i) < r.script_count ? i : -1;
    SendDlgItemMessageW(dlg, IDC_SCENARIO_SCRIPTS, LB_SETCURSEL, WPARAM(d.selected), 0);
    if (d.selected < 0) return;
    set_number(dlg, IDC_SCRIPT_LOOP_COUNT, r.scripts[size_t(i)].loop_count);
    set_number(dlg, IDC_SCRIPT_LOOP_DELAY, r.scripts[size_t(i)].loop_delay_s);
}

void fill_scripts(HWND dlg, ScenarioDialog& d, int select) {
    HWND list = GetDlgItem(dlg, IDC_SCENARIO_SCRIPTS);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    const ScenarioRecord& r = d.draft.record();
    for (uint32_t i = 0; i < r.script_count; ++i)
        SendMessageW(list, LB_ADDSTRING, 0,
                     LPARAM(orv::win::to_wide(r.scripts[i].file_name).c_str()));
    d.selected = -1;
    select_script(dlg, d, select);
}

std::wstring pick_file(HWND dlg, const std::wstring& folder, DWORD flags) {
    wchar_t file[MAX_PATH] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    ofn.lpstrFilter = L"Recorded Files\0*.TXT\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.Flags = flags;
    return GetOpenFileNameW(&ofn) ? std::wstring(file) : std::wstring();
}

void on_init(HWND dlg, ScenarioDialog& d) {
    if (d.index >= 0) SetWindowTextW(dlg, L"Edit Scenario");
    orv::win::centre_over_owner(dlg);
    SendDlgItemMessageW(dlg, IDC_SCENARIO_NAME, EM_LIMITTEXT, 64, 0);
    SendDlgItemMessageW(dlg, IDC_SCENARIO_LOG_FILE, EM_LIMITTEXT, 256, 0);
    SendDlgItemMessageW(dlg, IDC_SCENARIO_LOOP_COUNT, EM_LIMITTEXT, 2, 0);
    SendDlgItemMessageW(dlg, IDC_SCENARIO_LOOP_DELAY, EM_LIMITTEXT, 8, 0);
    const ScenarioFields f = d.draft.fields();
    SetDlgItemTextW(dlg, IDC_SCENARIO_NAME, orv::win::to_wide(f.name).c_str());
    SetDlgItemTextW(dlg, IDC_SCENARIO_LOG_FILE, orv::win::to_wide(f.log_path).c_str());
    set_number(dlg, IDC_SCENARIO_LOOP_COUNT, d.index >= 0 ? f.loop_count : 1);
    set_number(dlg, IDC_SCENARIO_LOOP_DELAY, d.index >= 0 ? f.loop_delay_s : 0);
    CheckDlgButton(dlg, IDC_SCENARIO_LOG, f.log_results ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, IDC_SCENARIO_SUSPEND, f.suspend_when_done ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, IDC_SCENARIO_RESET, f.reset_when_done ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, IDC_SCENARIO_NO_VIDEO, f.disable_video ? BST_CHECKED : BST_UNCHECKED);
    fill_scripts(dlg, d, 0);
}

void on_add(HWND dlg, ScenarioDialog& d) {
    if (d.draft.record().script_count >= kMaxScenarioScripts) {
        MessageBeep(0);
        return;
    }
    const std::wstring path =
        pick_file(dlg, d.program->script_dir, OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    if (path.empty()) return;
    keep_script_fields(dlg, d);
    const auto i = d.draft.add(orv::win::to_ansi(std::wstring_view(path)));
    if (!i) {
        MessageBeep(0);
        return;
    }
    fill_scripts(dlg, d, int(*i));
}

void on_move(HWND dlg, ScenarioDialog& d, int id) {
    if (d.selected < 0) {
        MessageBeep(0);
        return;
    }
    keep_script_fields(dlg, d);
    const size_t i = size_t(d.selected);
    if (id == IDC_SCRIPT_REMOVE) {
        if (!d.draft.remove(i)) {
            MessageBeep(0);
            return;
        }
        return fill_scripts(dlg, d, 0);
    }
    const auto to = id == IDC_SCRIPT_UP ? d.draft.move_up(i) : d.draft.move_down(i);
    if (!to) {
        MessageBeep(0);
        return;
    }
    fill_scripts(dlg, d, int(*to));
}

void on_browse(HWND dlg, ScenarioDialog& d) {
    const std::wstring path =
        pick_file(dlg, d.program->script_dir, OFN_EXPLORER | OFN_PATHMUSTEXIST);
    if (path.empty()) return;
    SetDlgItemTextW(dlg, IDC_SCENARIO_LOG_FILE, path.c_str());
    CheckDlgButton(dlg, IDC_SCENARIO_LOG, BST_CHECKED);
}

// Checks the fields and stores the scenario; false (the dialog stays open) after a message.
bool on_ok(HWND dlg, ScenarioDialog& d) {
    keep_script_fields(dlg, d);
    ScenarioFields f;
    f.name = item_text(dlg, IDC_SCENARIO_NAME);
    f.log_results = checked(dlg, IDC_SCENARIO_LOG);
    f.log_path = item_text(dlg, IDC_SCENARIO_LOG_FILE);
    f.loop_count = item_number(dlg, IDC_SCENARIO_LOOP_COUNT);
    f.loop_delay_s = item_number(dlg, IDC_SCENARIO_LOOP_DELAY);
    f.suspend_when_done = checked(dlg, IDC_SCENARIO_SUSPEND);
    f.reset_when_done = checked(dlg, IDC_SCENARIO_RESET);
    f.disable_video = checked(dlg, IDC_SCENARIO_NO_VIDEO);
    const std::string_view problem = d.draft.problem(f);
    if (!problem.empty()) {
        MessageBoxW(dlg, orv::win::to_wide(problem).c_str(), L"New/Edit Script",
                    MB_OK | MB_ICONSTOP);
        return false;
    }
    ScriptsProgram& s = *d.program;
    auto& table = s.table.scenarios;
    ScriptDirectoryFiles files(s.script_dir, s.legacy_store);
    if (d.index < 0) {
        if (table.size() >= kMaxScenarios) return true; // cannot happen: New checks first
        table.push_back(d.draft.finish(f));
        save_scenarios(s.table, files);
        refresh_scripts(s, int(table.size()) - 1);
        return true;
    }
    const std::string old_name = table[size_t(d.index)].name;
    table[size_t(d.index)] = d.draft.finish(f);
    save_after_rename(s.table, old_name, files);
    refresh_scripts(s, d.index);
    return true;
}

INT_PTR scenario_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        on_init(dlg, *reinterpret_cast<ScenarioDialog*>(lp));
        return TRUE;
    }
    auto* d = reinterpret_cast<ScenarioDialog*>(GetWindowLongPtrW(dlg, DWLP_USER));
    if (!d || msg != WM_COMMAND) return FALSE;
    const int id = LOWORD(wp);
    switch (id) {
    case IDC_SCENARIO_SCRIPTS:
        if (HIWORD(wp) == LBN_SELCHANGE) {
            keep_script_fields(dlg, *d);
            select_script(dlg, *d, int(SendMessageW(HWND(lp), LB_GETCURSEL, 0, 0)));
        }
        return TRUE;
    case IDC_SCRIPT_ADD:
        on_add(dlg, *d);
        return TRUE;
    case IDC_SCRIPT_REMOVE:
    case IDC_SCRIPT_UP:
    case IDC_SCRIPT_DOWN:
        on_move(dlg, *d, id);
        return TRUE;
    case IDC_SCENARIO_BROWSE:
        on_browse(dlg, *d);
        return TRUE;
    case IDOK:
        if (on_ok(dlg, *d)) EndDialog(dlg, IDOK);
        return TRUE;
    case IDCANCEL:
        EndDialog(dlg, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

// The device chooser: one row per open device window, in slot order.
struct Chooser {
    ScriptsProgram* program = nullptr;
    std::vector<uint32_t> slots;
};

void fill_devices(HWND dlg, Chooser& c) {
    HWND list = GetDlgItem(dlg, IDC_RUN_DEVICES);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    orv::win::add_column(list, 0, L"Device Name", 140);
    orv::win::add_column(list, 1, L"Connection Type", 112);
    auto& p = *c.program->session;
    for (uint32_t slot = 0; slot < orv::session::kSlotCount; ++slot) {
        if (!p.slots.in_use(slot) || !p.sessions[slot].window.load()) continue;
        const auto& rec = p.slots.record(slot);
        std::wstring name = orv::win::to_wide(rec.device_name());
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(c.slots.size());
        item.pszText = name.data();
        ListView_InsertItem(list, &item);
        std::wstring kind = orv::app::link_kind_name(c.program->instance, uint32_t(rec.kind));
        ListView_SetItemText(list, int(c.slots.size()), 1, kind.data());
        c.slots.push_back(slot);
    }
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

INT_PTR chosen_slot(HWND dlg, const Chooser& c) {
    const int row = ListView_GetNextItem(GetDlgItem(dlg, IDC_RUN_DEVICES), -1, LVNI_SELECTED);
    return row >= 0 && size_t(row) < c.slots.size() ? INT_PTR(c.slots[size_t(row)]) : -1;
}

INT_PTR chooser_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrW(dlg, DWLP_USER, lp);
        orv::win::centre_over_owner(dlg);
        fill_devices(dlg, *reinterpret_cast<Chooser*>(lp));
        return TRUE;
    }
    auto* c = reinterpret_cast<Chooser*>(GetWindowLongPtrW(dlg, DWLP_USER));
    if (!c) return FALSE;
    if (msg == WM_NOTIFY) {
        const auto* n = reinterpret_cast<const NMHDR*>(lp);
        if (n->idFrom == IDC_RUN_DEVICES && (n->code == NM_DBLCLK || n->code == NM_RETURN))
            EndDialog(dlg, chosen_slot(dlg, *c));
        return TRUE;
    }
    if (msg != WM_COMMAND) return FALSE;
    if (LOWORD(wp) == IDOK) EndDialog(dlg, chosen_slot(dlg, *c));
    if (LOWORD(wp) == IDCANCEL) EndDialog(dlg, -1);
    return TRUE;
}

} // namespace

bool scenario_dialog(ScriptsProgram& s, HWND owner, int index) {
    ScenarioDialog d;
    d.program = &s;
    d.index = index >= 0 && size_t(index) < s.table.scenarios.size() ? index : -1;
    if (d.index >= 0) d.draft = ScenarioDraft(s.table.scenarios[size_t(d.index)]);
    return DialogBoxParamW(s.instance, L"NEWSCRIPT", owner,
                           orv::win::guarded_dialog_proc<scenario_proc>,
                           reinterpret_cast<LPARAM>(&d)) == IDOK;
}

int choose_device(ScriptsProgram& s, HWND owner) {
    Chooser c;
    c.program = &s;
    const INT_PTR r =
        DialogBoxParamW(s.instance, L"RUNSCRIPT", owner,
                        orv::win::guarded_dialog_proc<chooser_proc>, reinterpret_cast<LPARAM>(&c));
    return r >= 0 && r < INT_PTR(orv::session::kSlotCount) ? int(r) : -1;
}

} // namespace orv::scripts
