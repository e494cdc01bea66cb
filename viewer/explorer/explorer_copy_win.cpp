// Copies between the panes: what a selection or a drop becomes (files, and whole folder trees
// with their folders made on the receiving side first), the download's plan and the transfer as
// jobs of the slot's session thread, and the progress dialog they show.
//
// A folder copy is planned whole before anything is created or sent, and refused with a message
// past one of the limits of copy_plan.h. A download's names come from the device: the plan
// refuses every one that may not become a PC name or would land outside the PC pane's folder
// (checked again here as the PC resolves the paths); those are listed as refused when the job
// ends and nothing is written for them. The progress dialog (modeless: the explorer keeps
// answering) stays until the job's end arrives (Cancel asks the job to stop at its next
// exchange), so that the pane refresh and the failure list that follow see the finished job.
#include "viewer/explorer/explorer_state_win.h"

#include <commctrl.h>

#include "client/local_file_ops.h"
#include "client/transfer_channel.h"
#include "client/transfer_job.h"
#include "client/transfer_plan.h"
#include "client/transfer_progress.h"
#include "link/pc_names.h"
#include "viewer/explorer/copy_plan.h"
#include "viewer/explorer/explorer_paths.h"
#include "viewer/explorer/progress_text.h"
#include "viewer/res/resource_ids.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/text.h"

namespace orv::explorer {
namespace {

UINT refusal_text(PlanRefusal why) {
    switch (why) {
    case PlanRefusal::folder_too_full:
        return IDS_TOO_MANY_ENTRIES;
    case PlanRefusal::too_deep:
        return IDS_TOO_DEEP;
    case PlanRefusal::path_too_long:
        return IDS_PATH_TOO_LONG;
    case PlanRefusal::too_many_entries:
        return IDS_COPY_TOO_MANY_ENTRIES;
    case PlanRefusal::too_many_folders:
        return IDS_COPY_TOO_MANY_FOLDERS;
    case PlanRefusal::none:
    case PlanRefusal::stopped:
        break;
    }
    return 0;
}

// Upload: a PC folder and everything below it, into device folder `device`.
void plan_pc_tree(const std::string& pc, const std::string& device, int depth, CopyPlan& plan) {
    if (depth > kMaxTreeDepth) return plan.refuse(PlanRefusal::too_deep, pc);
    if (!plan.paths_fit(pc, device)) return;
    plan.folders.push_back(device);
    struct Found {
        std::string name;
        bool folder;
        uint64_t size;
    };
    std::vector<Found> found;
    WIN32_FIND_DATAA f{};
    HANDLE find = FindFirstFileA(join_path(pc, "*.*").c_str(), &f);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = f.cFileName;
            if (name == "." || name == "..") continue;
            found.push_back({name, (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                             (uint64_t(f.nFileSizeHigh) << 32) | f.nFileSizeLow});
        } while (FindNextFileA(find, &f) && found.size() <= kMaxPaneItems);
        FindClose(find);
    }
    if (found.size() > kMaxPaneItems) return plan.refuse(PlanRefusal::folder_too_full, pc);
    for (const Found& x : found) {
        const std::string pc_path = join_path(pc, x.name);
        const std::string device_path = join_path(device, x.name);
        if (!plan.paths_fit(pc_path, device_path) || !plan.take_entry(pc_path)) return;
        if (x.folder)
            plan_pc_tree(pc_path, device_path, depth + 1, plan);
        else
            plan.entries.push_back({pc_path, x.size, device});
        if (plan.refusal != PlanRefusal::none) return;
    }
}

// The path as the PC resolves it (GetFullPathName), empty when it cannot be resolved.
std::string full_pc_path(const std::string& path) {
    char full[MAX_PATH + 1] = {};
    const DWORD n = GetFullPathNameA(path.c_str(), DWORD(sizeof full), full, nullptr);
    return n == 0 || n >= sizeof full ? std::string() : std::string(full, n);
}

// The plan's check of each name, once more as the PC itself resolves the paths: a download's
// file or folder that would not land inside the chosen folder is refused, never made.
void keep_inside(const std::string& chosen, CopyPlan& plan) {
    const std::string root = full_pc_path(chosen);
    auto inside = [&](const std::string& path) {
        return !root.empty() && orv::link::pc_path_within(root, full_pc_path(path));
    };
    for (client::TransferEntry& entry : plan.entries)
        if (!entry.refused && !inside(entry.path)) {
            const std::string name(client::last_component(entry.path));
            entry.path = join_path(entry.device_folder.value_or(""), name);
            entry.size = 0;
            entry.refused = true;
        }
    std::erase_if(plan.folders, [&](const std::string& f) { return !inside(f); });
}

uint64_t pc_file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return 0;
    return (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

bool show_refusal(ExplorerState& e, const CopyPlan& plan) {
    if (plan.refusal == PlanRefusal::none) return false;
    if (const UINT text = refusal_text(plan.refusal))
        message(e, text, {orv::win::to_wide(plan.refused_path)}, IDS_COPY_REFUSED_CAPTION,
                MB_OK | MB_ICONWARNING);
    return true;
}

void set_progress_text(HWND d, int id, const std::wstring& text) {
    wchar_t now[256] = {};
    GetDlgItemTextW(d, id, now, 256);
    if (text != now) SetDlgItemTextW(d, id, text.c_str());
}

session::SessionJob* running_job(const ExplorerState& e) {
    if (e.transfer) return e.transfer.get();
    return e.plan.get();
}

INT_PTR CALLBACK progress_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
    return orv::win::no_throw("progress dialog", INT_PTR(FALSE), [&]() -> INT_PTR {
        auto* e = reinterpret_cast<ExplorerState*>(GetWindowLongPtrW(d, DWLP_USER));
        switch (msg) {
        case WM_INITDIALOG: {
            e = reinterpret_cast<ExplorerState*>(lp);
            SetWindowLongPtrW(d, DWLP_USER, lp);
            orv::win::centre_over_owner(d);
            e->progress = d;
            SetDlgItemTextW(d, IDC_XFER_TITLE, load_text(e->host->instance, e->title_id).c_str());
            SendDlgItemMessageW(d, IDC_XFER_FILE_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
            SendDlgItemMessageW(d, IDC_XFER_TOTAL_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
            update_progress(*e);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wp) == IDCANCEL && e && running_job(*e)) {
                // The job stops at its next exchange; its end closes the dialog.
                running_job(*e)->stop();
                EnableWindow(GetDlgItem(d, IDCANCEL), FALSE);
                SetDlgItemTextW(d, IDC_XFER_TITLE,
                                load_text(e->host->instance, IDS_CANCELLING).c_str());
            }
            return TRUE;
        case WM_CLOSE:
            SendMessageW(d, WM_COMMAND, IDCANCEL, 0); // the close box asks for a cancel
            return TRUE;
        case WM_DESTROY:
            if (e) e->progress = nullptr;
            return FALSE;
        }
        return FALSE;
    });
}

// The closing message of a job that did not move every file. A job cut off by a lost link is
// reported over the connection manager: the explorer goes with its device window, which closes
// once the session notices the device is gone, and the message must not go with it.
void tell_failures(ExplorerState& e, const std::vector<client::FileResult>& results, bool link_lost,
                   bool user_cancelled = false) {
    const std::string failed = client::failure_summary(results, user_cancelled && !link_lost);
    if (failed.empty()) return;
    const std::wstring text =
        format_text(e.host->instance, IDS_XFER_FAILED, {orv::win::to_wide(failed)});
    const std::wstring caption = load_text(e.host->instance, IDS_XFER_FAILED_CAPTION);
    HWND owner = link_lost || e.destroyed ? e.host->owner : e.hwnd;
    MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

// The device dropped the link: the device window has ended its session (and with it the job)
// before it says so, so the user is told which files did not arrive: a lost link never looks
// like a finished copy. A window the user closed says nothing.
void tell_link_lost(ExplorerState& e, const TransferOrder& order) {
    if (!e.peer_gone) return;
    std::vector<client::FileResult> results = order.results;
    if (!order.finished) { // the job never ran: no file counts as moved
        results.clear();
        for (const client::TransferEntry& entry : order.entries)
            results.push_back({entry.path, client::FileOutcome::link_lost});
    }
    tell_failures(e, results, true);
}

// While a job runs the panes and buttons wait (one job at a time, and the session thread serves
// the job before any listing); the window itself keeps answering, and closing it cancels the job.
void set_controls_enabled(ExplorerState& e, bool on) {
    for (HWND c = GetWindow(e.hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        EnableWindow(c, on ? TRUE : FALSE);
}

// Hands the job to the session thread and shows the progress dialog; the job's end arrives as
// kMsgJobDone (on_job_done). False when the slot's queue did not take it.
bool start_job(ExplorerState& e, const session::JobPtr& job, UINT title_id) {
    if (!session::submit_job(e.session(), e.slot, job)) {
        MessageBeep(0);
        return false;
    }
    e.title_id = title_id;
    e.start_tick = GetTickCount();
    set_controls_enabled(e, false);
    if (job->kind() == session::JobKind::plan)
        SetTimer(e.hwnd, kProgressTimer, kPlanProgressMs, nullptr);
    HWND d = CreateDialogParamW(e.host->instance, MAKEINTRESOURCEW(IDD_TRANSFER_PROGRESS), e.hwnd,
                                progress_proc, LPARAM(&e));
    if (d) ShowWindow(d, SW_SHOW);
    return true;
}

void close_progress(ExplorerState& e) {
    if (e.progress) DestroyWindow(e.progress);
    e.progress = nullptr;
    if (e.destroyed) return;
    set_controls_enabled(e, true);
    SetTimer(e.hwnd, kProgressTimer, kProgressMs, nullptr);
}

void start_transfer(ExplorerState& e, client::Direction direction,
                    std::vector<client::TransferEntry> entries,
                    std::vector<std::string> device_folders = {}) {
    if (running_job(e)) return MessageBeep(0), void(); // one job at a time
    auto task = std::make_shared<TransferTask>(e.hwnd);
    task->device_folders = std::move(device_folders);
    TransferOrder& order = task->order;
    order.settings.direction = direction;
    order.settings.device_folder = e.dev.path;
    order.entries = std::move(entries);
    order.progress.clear_cancel();
    e.transfer = task;
    if (!start_job(e, task,
                   direction == client::Direction::upload ? IDS_SENDING_FILES
                                                          : IDS_RECEIVING_FILES))
        e.transfer.reset();
}

void make_pc_folders(const CopyPlan& plan) {
    for (const std::string& folder : plan.folders)
        CreateDirectoryA(folder.c_str(), nullptr); // one that exists already is fine
}

} // namespace

void copy_to_device(ExplorerState& e, const std::vector<std::string>& pc_paths) {
    if (pc_paths.empty() || running_job(e)) {
        MessageBeep(0);
        return;
    }
    CopyPlan plan;
    for (const std::string& path : pc_paths) {
        const DWORD a = GetFileAttributesA(path.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
            const std::string name(client::last_component(path));
            if (name.empty()) continue; // a drive root is not copied
            if (plan.take_entry(path)) plan_pc_tree(path, join_path(e.dev.path, name), 1, plan);
        } else if (path.size() > kMaxPcPath) {
            plan.refuse(PlanRefusal::path_too_long, path);
        } else if (plan.take_entry(path)) {
            plan.entries.push_back({path, pc_file_size(path), std::nullopt});
        }
        if (plan.refusal != PlanRefusal::none) break;
    }
    if (show_refusal(e, plan)) return;
    if (plan.entries.empty() && plan.folders.empty()) {
        MessageBeep(0);
        return;
    }
    // NEWFOLDER with a path goes only to a device that said it takes one.
    if (!plan.folders.empty() && !device_makes_folders(e)) {
        message(e, IDS_DEVICE_MAKES_NO_FOLDERS, {orv::win::to_wide(plan.folders.front())},
                IDS_COPY_REFUSED_CAPTION, MB_OK | MB_ICONWARNING);
        return;
    }
    // The folders are made by the job itself, before its files.
    start_transfer(e, client::Direction::upload, std::move(plan.entries), std::move(plan.folders));
}

void copy_selection_to_device(ExplorerState& e) {
    std::vector<std::string> paths;
    for (int row : selected_indices(e.pc.list))
        if (const PaneItem* item = item_at(e.pc, row); item && item->drive < 0)
            paths.push_back(join_path(e.pc.path, item->name));
    copy_to_device(e, paths);
}

void copy_selection_to_pc(ExplorerState& e) {
    std::vector<PaneItem> items;
    for (int row : selected_indices(e.dev.list))
        if (const PaneItem* item = item_at(e.dev, row)) items.push_back(*item);
    // My Computer holds drives, not files.
    if (items.empty() || e.pc.path.empty() || running_job(e)) {
        MessageBeep(0);
        return;
    }
    // Every name below comes from the device: the plan, made on the session thread with one
    // listing per folder, refuses those that may not become PC names and never lists a refused
    // folder. The explorer answers meanwhile; Cancel or closing it stops the plan.
    auto task = std::make_shared<PlanTask>(e.hwnd, std::move(items), e.dev.path, e.pc.path);
    e.plan = task;
    if (!start_job(e, task, IDS_PLANNING_COPY)) e.plan.reset();
}

namespace {

// The plan is made: refused as a whole, or its folders made on the PC and its files received.
void finish_plan(ExplorerState& e, PlanTask& task) {
    CopyPlan& plan = task.plan;
    if (plan.refusal == PlanRefusal::stopped) return refill(e, e.pc); // the user's own Cancel
    if (show_refusal(e, plan) || e.destroyed) return;
    keep_inside(e.pc.path, plan);
    make_pc_folders(plan);
    if (plan.entries.empty()) return refill(e, e.pc);
    start_transfer(e, client::Direction::download, std::move(plan.entries));
}

void finish_transfer(ExplorerState& e, const TransferTask& task) {
    const TransferOrder& order = task.order;
    tell_failures(e, order.results, order.link_lost, order.progress.cancel_requested());
    if (e.destroyed) return;
    refill(e, order.settings.direction == client::Direction::upload ? e.dev : e.pc);
}

} // namespace

void on_job_done(ExplorerState& e, uint32_t id) {
    if (on_listing_done(e, id) || on_edit_done(e, id)) return;
    if (e.plan && e.plan->id() == id) {
        const std::shared_ptr<PlanTask> task = std::move(e.plan);
        close_progress(e);
        finish_plan(e, *task);
    } else if (e.transfer && e.transfer->id() == id) {
        const std::shared_ptr<TransferTask> task = std::move(e.transfer);
        close_progress(e);
        finish_transfer(e, *task);
    }
}

void update_progress(ExplorerState& e) {
    if (!e.progress) return;
    HINSTANCE inst = e.host->instance;
    auto num = [](uint64_t x) { return std::to_wstring(x); };
    HWND d = e.progress;
    if (e.plan) {
        set_progress_text(d, IDC_XFER_FILES,
                          format_text(inst, IDS_PLAN_FOLDERS, {num(e.plan->listed.load())}));
        return;
    }
    if (!e.transfer) return;
    const client::ProgressSnapshot s = e.transfer->order.progress.snapshot();
    const client::ProgressView v = client::progress_view(s, GetTickCount() - e.start_tick);
    if (!v.shown) return;
    set_progress_text(d, IDC_XFER_FILE_NAME, orv::win::to_wide(s.file_name));
    set_progress_text(d, IDC_XFER_FILES,
                      format_text(inst, IDS_XFER_FILES, {num(v.file_number), num(v.file_count)}));
    set_progress_text(d, IDC_XFER_BYTES,
                      format_text(inst, IDS_XFER_BYTES, {num(v.file_bytes), num(v.file_size)}));
    SendDlgItemMessageW(d, IDC_XFER_FILE_BAR, PBM_SETPOS, WPARAM(v.file_percent), 0);
    if (v.total_shown) {
        SendDlgItemMessageW(d, IDC_XFER_TOTAL_BAR, PBM_SETPOS, WPARAM(v.total_percent), 0);
        set_progress_text(
            d, IDC_XFER_TOTAL,
            format_text(inst, IDS_XFER_TOTAL, {num(v.bytes_done), num(v.total_bytes)}));
    }
    set_progress_text(
        d, IDC_XFER_RATE,
        format_text(inst, IDS_XFER_RATE, {num(v.rate), num(v.minutes), num(v.seconds)}));
    set_progress_text(d, IDC_XFER_READABLE, orv::win::to_wide(readable_progress(v)));
}

void forget_jobs(ExplorerState& e) {
    close_progress(e);
    // Queued jobs never run; the running one stops at its next exchange and its end is ignored.
    session::cancel_jobs(e.session(), e.slot, e.hwnd);
    e.transfer.reset();
    e.plan.reset();
    e.listing.reset();
    e.edit.reset();
}

void on_peer_gone(ExplorerState& e) {
    e.peer_gone = true; // the device window is about to destroy this window
    close_progress(e);
    e.plan.reset();
    if (const std::shared_ptr<TransferTask> task = std::move(e.transfer))
        tell_link_lost(e, task->order);
}

bool job_running(const ExplorerState& e) {
    return running_job(e) != nullptr;
}

} // namespace orv::explorer
