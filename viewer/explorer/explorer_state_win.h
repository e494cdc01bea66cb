// The explorer window's record and the helpers its files share (explorer_win.cpp: procedure,
// layout, buttons and menus; explorer_panes_win.cpp: filling, sorting and navigating the panes;
// explorer_actions_win.cpp: rename, delete, new folder, open and run; explorer_copy_win.cpp:
// copies, folder trees, their jobs and the progress dialog). GUI thread only.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "viewer/explorer/explorer_win.h"
#include "viewer/explorer/pane_items.h"
#include "win/gdi.h"

namespace orv::explorer {

// The timer that refreshes a job's progress dialog: every 2 s for a transfer, every 250 ms while
// a plan reads the device's folders (a fast link reads hundreds a second).
inline constexpr UINT_PTR kProgressTimer = 1;
inline constexpr UINT kProgressMs = 2000;
inline constexpr UINT kPlanProgressMs = 250;

struct Pane {
    bool device = false;
    HWND list = nullptr;
    HWND path_button = nullptr, up_button = nullptr, sort_button = nullptr;
    std::string path;            // see explorer_paths.h for both sides' forms
    std::vector<PaneItem> items; // a list item's parameter is its index here
    bool folders_only = false;   // the folder chooser's pane
};

enum class EditAction { rename, remove, new_folder };

struct ExplorerState {
    ExplorerHost* host = nullptr;
    uint32_t slot = 0;
    HWND hwnd = nullptr;
    Pane pc, dev;
    SortKey key = SortKey::name;
    bool path_menu_open = false, sort_menu_open = false;
    bool menu_flag = false; // a menu was used: the next double click is ignored
    bool destroyed = false; // the window is gone; handlers back from a modal wait must stop
    bool peer_gone = false; // the device dropped the link: the window goes with its device window
    bool device_active = false; // the pane that had the focus last (the gutter's Delete acts on it)
    orv::win::Font font;        // the path and sort buttons' captions
    HMENU pc_menu = nullptr, dev_menu = nullptr;
    HIMAGELIST device_images = nullptr, arrows = nullptr;
    HWND gutter[6] = {};
    HWND tips = nullptr; // the gutter buttons' tooltips (destroyed with the window)
    // The running job, if any (one at a time): a download's plan or a transfer.
    std::shared_ptr<PlanTask> plan;
    std::shared_ptr<TransferTask> transfer;
    HWND progress = nullptr;              // its dialog while open
    std::shared_ptr<ListingTask> listing; // the device pane's listing under way, if any
    // The device edit under way, if any (one at a time): a rename, deletes or a new folder, whose
    // end (on_edit_done) updates the device pane.
    std::shared_ptr<EditTask> edit;
    EditAction edit_action = EditAction::rename;
    std::string edit_folder;         // the device folder it acts in
    std::string edit_old, edit_name; // rename: the names; new folder: its name
    int edit_count = 0;              // delete: the items chosen
    DWORD start_tick = 0;
    UINT title_id = 0;

    orv::session::SessionProgram& session() const { return *host->session; }
    Pane& pane(bool device) { return device ? dev : pc; }
};

// kMsgJobDone: true when it was the device edit's job (then its outcome is shown).
bool on_edit_done(ExplorerState& e, uint32_t id);

// The device takes NEWFOLDER with a path (it said so when its session began).
bool device_makes_folders(const ExplorerState& e);

// ---- panes (explorer_panes_win.cpp) ----
HIMAGELIST system_small_icons();
void add_columns(HWND list, int width);
void set_column_widths(HWND list, int width);
// Refills from the pane's path: the PC's file system, or one GETDIR of the device, a job whose
// end (on_listing_done) fills the pane; a newer listing replaces one under way.
void fill_pc_pane(Pane& pane, SortKey key);
void fill_device_pane(ExplorerState& e);
// kMsgJobDone: true when it was the device pane's listing (then the pane is filled).
bool on_listing_done(ExplorerState& e, uint32_t id);
void sort_pane(Pane& pane, SortKey key);
// The pane's item at list index `index` (nullptr past the end).
const PaneItem* item_at(const Pane& pane, int index);
std::vector<int> selected_indices(HWND list);
void select_files(Pane& pane, bool select); // Select All (files only) / De-Select All
// Double click on list index `index`.
void enter_item(ExplorerState& e, Pane& pane, int index);
// Path-level navigation: `levels` up from the current folder, then refill.
void go_up(ExplorerState& e, Pane& pane, int levels);
void refill(ExplorerState& e, Pane& pane);
// The path menu of a pane (or of the chooser's pane, `owner` its dialog); returns levels up, or
// -1 when nothing was chosen.
int run_path_menu(HWND owner, const Pane& pane, POINT screen);
// The bold font of the owner-drawn path and sort buttons.
orv::win::Font make_caption_font();
// The owner-drawn path and sort buttons.
void draw_caption_button(const DRAWITEMSTRUCT& d, HFONT font, HIMAGELIST arrows,
                         const std::string& caption, bool right_aligned);
std::string path_button_caption(const ExplorerState* e, const Pane& pane, bool menu_open);

// ---- device requests (explorer_panes_win.cpp) ----
// LAUNCH and open-document: sent directly, no reply.
void send_device_text(ExplorerState& e, uint8_t code, const std::string& path);

// ---- actions (explorer_actions_win.cpp) ----
bool on_end_label_edit(ExplorerState& e, Pane& pane, const NMLVDISPINFOA& info);
void delete_items(ExplorerState& e, Pane& pane);
void new_pc_folder(ExplorerState& e);
void new_device_folder(ExplorerState& e);
void open_item(ExplorerState& e, Pane& pane);
void run_item(ExplorerState& e, Pane& pane);
void start_rename(Pane& pane);

// ---- copies (explorer_copy_win.cpp) ----
void copy_to_device(ExplorerState& e, const std::vector<std::string>& pc_paths);
void copy_selection_to_device(ExplorerState& e);
void copy_selection_to_pc(ExplorerState& e);
// kMsgJobDone: the plan or the transfer with this id is over.
void on_job_done(ExplorerState& e, uint32_t id);
void update_progress(ExplorerState& e);
// The window goes: its jobs are cancelled and their ends ignored.
void forget_jobs(ExplorerState& e);
bool job_running(const ExplorerState& e);
// kMsgPeerGone from the device window, whose session has ended: a transfer cut off is reported.
void on_peer_gone(ExplorerState& e);

// ---- texts ----
std::wstring load_text(HINSTANCE instance, UINT id);
// A loaded string with its %d/%02d/%s fields filled in order (numbers as 64-bit decimals).
std::wstring format_text(HINSTANCE instance, UINT id, const std::vector<std::wstring>& fields);
int message(ExplorerState& e, UINT text_id, const std::vector<std::wstring>& fields,
            UINT caption_id, UINT flags);

} // namespace orv::explorer
