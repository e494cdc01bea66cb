// The explorer's actions on items: rename in place, delete with its confirmations, new folders,
// open and run, on the PC directly and on the device through the slot's job queue (GETDIR,
// RENAME, DELETEFILE, NEWFOLDER) or the two direct messages (open a document, LAUNCH). A device
// edit is one job at a time whose end (on_edit_done) updates the pane; the window answers
// meanwhile. GUI thread only; every action that opens a modal loop checks `destroyed` when it
// comes back.
#include "viewer/explorer/explorer_state_win.h"

#include <shellapi.h>

#include <cstring>

#include "client/local_file_ops.h"
#include "client/transfer_channel.h"
#include "client/transfer_job.h"
#include "client/transfer_plan.h"
#include "client/transfer_progress.h"
#include "link/capabilities.h"
#include "link/commands.h"
#include "viewer/explorer/explorer_paths.h"
#include "viewer/res/resource_ids.h"
#include "win/guard.h"
#include "win/handle.h"
#include "win/text.h"

namespace orv::explorer {
namespace {

constexpr int kMaxDeleteDepth = 10; // levels the tree delete walks; deeper entries stay

// A junction or symbolic link: removed itself, never entered, so a delete never reaches the
// folder or file it points at (which may be anywhere on the PC).
bool is_link(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Removes a PC folder with its contents: files deleted, subfolders emptied and removed, links
// removed themselves, entries whose name starts with '.' left (so their folder stays and the
// delete counts as failed).
bool delete_pc_tree(const std::string& folder, int depth) {
    // The selected folder itself may be a link, as may any folder below it.
    if (is_link(GetFileAttributesA(folder.c_str()))) return RemoveDirectoryA(folder.c_str()) != 0;
    if (depth < kMaxDeleteDepth) {
        WIN32_FIND_DATAA f{};
        HANDLE find = FindFirstFileA(join_path(folder, "*.*").c_str(), &f);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (f.cFileName[0] == '.') continue;
                const std::string path = join_path(folder, f.cFileName);
                if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    delete_pc_tree(path, depth + 1); // a link to a folder is removed there
                else
                    DeleteFileA(path.c_str());
            } while (FindNextFileA(find, &f));
            FindClose(find);
        }
    }
    return RemoveDirectoryA(folder.c_str()) != 0;
}

// Submits a device edit; false (nothing under way) when one runs already or no session takes it.
bool start_edit(ExplorerState& e, EditAction action, std::vector<EditTask::Step> steps) {
    if (e.edit) return false;
    auto task = std::make_shared<EditTask>(e.hwnd, std::move(steps));
    if (!orv::session::submit_job(e.session(), e.slot, task)) return false;
    e.edit = std::move(task);
    e.edit_action = action;
    e.edit_folder = e.dev.path;
    return true;
}

void rename_failed(ExplorerState& e, const std::string& old_name) {
    const std::wstring text = load_text(e.host->instance, IDS_RENAME_FAILED);
    MessageBoxW(e.hwnd, text.c_str(), orv::win::to_wide(old_name).c_str(), MB_OK | MB_ICONERROR);
}

void new_folder_failed(ExplorerState& e) {
    message(e, IDS_NEW_FOLDER_FAILED, {}, IDS_DELETE_CAPTION, MB_OK | MB_ICONERROR);
}

// The first name "New Folder", "New Folder(1)", ... that `taken` does not know.
template <typename Taken> std::string free_folder_name(Taken taken) {
    for (int n = 0;; ++n) {
        std::string name = new_folder_name(n);
        if (!taken(name)) return name;
    }
}

void insert_new_folder(Pane& pane, const std::string& name, int icon) {
    PaneItem item;
    item.name = name;
    item.folder = true;
    pane.items.push_back(item);
    const std::wstring text = orv::win::to_wide(name);
    LVITEMW lv{};
    lv.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    lv.iItem = 0;
    lv.pszText = const_cast<wchar_t*>(text.c_str());
    lv.lParam = LPARAM(pane.items.size() - 1);
    lv.iImage = icon;
    const int row = int(SendMessageW(pane.list, LVM_INSERTITEMW, 0, LPARAM(&lv)));
    if (row < 0) return;
    SetFocus(pane.list);
    ListView_SetItemState(pane.list, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(pane.list, row, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EditLabel(pane.list, row);
}

INT_PTR CALLBACK run_dialog_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
    return orv::win::no_throw("run dialog", INT_PTR(FALSE), [&]() -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            auto* text = reinterpret_cast<std::wstring*>(lp);
            SetWindowLongPtrW(d, DWLP_USER, lp);
            SetDlgItemTextW(d, IDC_RUN_NAME, text->c_str());
            SendDlgItemMessageW(d, IDC_RUN_ARGUMENTS, EM_LIMITTEXT, 255, 0);
            return TRUE;
        }
        if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
            if (LOWORD(wp) == IDOK) {
                wchar_t args[256] = {};
                GetDlgItemTextW(d, IDC_RUN_ARGUMENTS, args, 256);
                *reinterpret_cast<std::wstring*>(GetWindowLongPtrW(d, DWLP_USER)) = args;
            }
            EndDialog(d, LOWORD(wp));
            return TRUE;
        }
        return FALSE;
    });
}

} // namespace

void start_rename(Pane& pane) {
    const int first = ListView_GetNextItem(pane.list, -1, LVNI_SELECTED);
    if (first < 0) {
        MessageBeep(0);
        return;
    }
    SetFocus(pane.list);
    ListView_EditLabel(pane.list, first);
}

bool on_end_label_edit(ExplorerState& e, Pane& pane, const NMLVDISPINFOA& info) {
    if (!info.item.pszText) return false; // Esc: nothing changes
    const int row = info.item.iItem;
    const PaneItem* item = item_at(pane, row);
    if (!item) return false;
    const std::string old_name = item->name;
    const std::string new_name = info.item.pszText;
    if (new_name.empty() || new_name == old_name) return false;
    const size_t index = size_t(item - pane.items.data());
    const std::string from = join_path(pane.path, old_name);
    const std::string to = join_path(pane.path, new_name);
    if (pane.device) {
        // The label keeps the old name until the device has renamed the item (on_edit_done).
        if (e.edit) {
            MessageBeep(0);
        } else if (start_edit(e, EditAction::rename, {{orv::link::kRename, from, to}})) {
            e.edit_old = old_name, e.edit_name = new_name;
        } else {
            rename_failed(e, old_name);
        }
        return false;
    }
    if (!MoveFileA(from.c_str(), to.c_str())) {
        rename_failed(e, old_name);
        return false;
    }
    pane.items[index].name = new_name;
    return true;
}

void delete_items(ExplorerState& e, Pane& pane) {
    const std::vector<int> rows = selected_indices(pane.list);
    if (rows.empty()) {
        MessageBeep(0);
        return;
    }
    std::vector<PaneItem> items;
    for (int row : rows)
        if (const PaneItem* item = item_at(pane, row)) items.push_back(*item);
    const int n = int(items.size());
    int answer;
    if (n == 1 && items[0].folder && !pane.device)
        answer = message(e, IDS_CONFIRM_FOLDER, {orv::win::to_wide(items[0].name)},
                         IDS_CONFIRM_FOLDER_CAPTION, MB_YESNO);
    else if (n == 1)
        answer = message(e, IDS_CONFIRM_FILE, {orv::win::to_wide(items[0].name)},
                         IDS_DELETE_CAPTION, MB_YESNO);
    else
        answer =
            message(e, IDS_CONFIRM_MANY, {std::to_wstring(n)}, IDS_CONFIRM_MANY_CAPTION, MB_YESNO);
    if (answer != IDYES || e.destroyed) return;
    if (pane.device) {
        std::vector<EditTask::Step> steps;
        for (const PaneItem& item : items)
            if (item.drive < 0)
                steps.push_back({orv::link::kDeleteFile, join_path(pane.path, item.name), {}});
        if (e.edit) {
            MessageBeep(0);
        } else if (start_edit(e, EditAction::remove, std::move(steps))) {
            e.edit_count = n; // the outcome comes by on_edit_done
        } else {
            message(e, IDS_NOT_ALL_DELETED, {}, IDS_DELETE_CAPTION, MB_OK);
        }
        return;
    }
    int deleted = 0;
    for (const PaneItem& item : items) {
        if (item.drive >= 0) continue;
        const std::string path = join_path(pane.path, item.name);
        deleted += (item.folder ? delete_pc_tree(path, 0) : DeleteFileA(path.c_str()) != 0) ? 1 : 0;
    }
    if (deleted < n) {
        message(e, IDS_NOT_ALL_DELETED, {}, IDS_DELETE_CAPTION, MB_OK);
        if (e.destroyed) return;
    }
    refill(e, pane);
}

void new_pc_folder(ExplorerState& e) {
    Pane& pane = e.pc;
    if (pane.path.empty()) {
        MessageBeep(0);
        return;
    } // My Computer holds drives only
    const std::string name = free_folder_name([&](const std::string& candidate) {
        return GetFileAttributesA(join_path(pane.path, candidate).c_str()) !=
               INVALID_FILE_ATTRIBUTES;
    });
    const std::string path = join_path(pane.path, name);
    if (path.size() > kMaxPcPath || !CreateDirectoryA(path.c_str(), nullptr)) {
        message(e, IDS_NEW_FOLDER_FAILED, {}, IDS_DELETE_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }
    SHFILEINFOA info{};
    SHGetFileInfoA(path.c_str(), FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                   SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    insert_new_folder(pane, name, info.iIcon);
}

bool device_makes_folders(const ExplorerState& e) {
    const uint32_t caps = e.session().sessions[e.slot].device_caps.load();
    return (caps & orv::link::kCapNewFolderPath) != 0;
}

void new_device_folder(ExplorerState& e) {
    // A device that follows the catalogue alone has no request for it: New Folder does nothing.
    if (!device_makes_folders(e)) {
        MessageBeep(0);
        return;
    }
    Pane& pane = e.dev;
    const std::string name = free_folder_name([&](const std::string& candidate) {
        for (const PaneItem& item : pane.items)
            if (_stricmp(item.name.c_str(), candidate.c_str()) == 0) return true;
        return false;
    });
    if (e.edit) {
        MessageBeep(0);
        return;
    }
    if (!start_edit(e, EditAction::new_folder,
                    {{orv::link::kNewFolder, join_path(pane.path, name), {}}})) {
        new_folder_failed(e);
        return;
    }
    e.edit_name = name; // it appears when the device has made it (on_edit_done)
}

bool on_edit_done(ExplorerState& e, uint32_t id) {
    if (!e.edit || e.edit->id() != id) return false;
    const std::shared_ptr<EditTask> task = std::move(e.edit);
    Pane& pane = e.dev;
    const auto& first = task->steps.front();
    // A pane that moved to another folder meanwhile shows that folder's items as they are.
    const bool here = pane.path == e.edit_folder;
    switch (e.edit_action) {
    case EditAction::rename:
        if (!first.done) {
            rename_failed(e, e.edit_old);
        } else if (here) {
            for (size_t i = 0; i < pane.items.size(); ++i)
                if (pane.items[i].name == e.edit_old) {
                    pane.items[i].name = e.edit_name;
                    LVFINDINFOW find{};
                    find.flags = LVFI_PARAM;
                    find.lParam = LPARAM(i);
                    const int row = ListView_FindItem(pane.list, -1, &find);
                    const std::wstring text = orv::win::to_wide(e.edit_name);
                    if (row >= 0)
                        ListView_SetItemText(pane.list, row, 0, const_cast<wchar_t*>(text.c_str()));
                    break;
                }
        }
        break;
    case EditAction::remove: {
        int deleted = 0;
        for (const auto& step : task->steps)
            deleted += step.done ? 1 : 0;
        if (deleted < e.edit_count) {
            message(e, IDS_NOT_ALL_DELETED, {}, IDS_DELETE_CAPTION, MB_OK);
            if (e.destroyed) return true;
        }
        if (here) refill(e, pane);
        break;
    }
    case EditAction::new_folder:
        if (!first.done)
            new_folder_failed(e);
        else if (here)
            insert_new_folder(pane, e.edit_name, 0);
        break;
    }
    return true;
}

void open_item(ExplorerState& e, Pane& pane) {
    const PaneItem* item = item_at(pane, ListView_GetNextItem(pane.list, -1, LVNI_SELECTED));
    if (!item) return;
    if (pane.device) {
        send_device_text(e, orv::link::kShellOpen, join_path(pane.path, item->name));
        return;
    }
    const std::string path =
        item->drive >= 0 ? drive_root(item->drive) : join_path(pane.path, item->name);
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.hwnd = e.hwnd;
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExA(&info); // a failure to start shows nothing
}

void run_item(ExplorerState& e, Pane& pane) {
    const PaneItem* item = item_at(pane, ListView_GetNextItem(pane.list, -1, LVNI_SELECTED));
    if (!item || item->drive >= 0) return;
    const std::string path = join_path(pane.path, item->name);
    if (pane.device) {
        send_device_text(e, orv::link::kLaunch, path);
        return;
    }
    std::wstring text = orv::win::to_wide(item->name);
    if (DialogBoxParamW(e.host->instance, MAKEINTRESOURCEW(IDD_RUN), e.hwnd, run_dialog_proc,
                        LPARAM(&text)) != IDOK ||
        e.destroyed)
        return;
    // The program's path is quoted so that folders with spaces start the right program.
    std::string command = "\"" + path + "\"";
    if (!text.empty()) command += " " + orv::win::to_ansi(text);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                       nullptr, nullptr, &si, &pi))
        orv::win::adopt(pi); // not waited for: the handles close at once
}

} // namespace orv::explorer
