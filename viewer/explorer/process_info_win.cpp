// The Process Info dialog: the device's programs from GETPROGRAMS in record order, and the
// buttons that refresh the list, bring a program's window to the front and end a program.
//
// The rows are kept beside the list view in record order and the list is never sorted, so the
// selected item's position is the row whose window handle or process id is sent. GETPROGRAMS is
// a job of the slot's session thread: the dialog keeps its rows and answers meanwhile, takes the
// new rows when the job's kMsgJobDone comes and gives the request up after 5 s (an empty list).
#include "client/device_facts.h"
#include "viewer/explorer/device_tools_win.h"
#include "viewer/res/resource_ids.h"
#include "win/guard.h"
#include "win/list_view.h"
#include "win/placement.h"
#include "win/text.h"

#include "link/bytes.h"
#include "link/commands.h"
#include "link/packet.h"
#include "link/requests.h"

#include <commctrl.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orv::explorer {

using client::program_rows;
using client::ProgramRow;
namespace {

struct ProcessDialog {
    session::SessionProgram* program = nullptr;
    uint32_t slot = 0;
    HWND list = nullptr;
    std::vector<ProgramRow> rows;
    uint32_t tag = 0; // the GETPROGRAMS request waited for, if any
};

constexpr UINT_PTR kGiveUpTimer = 1;

ProcessDialog* dialog_of(HWND dialog) {
    return reinterpret_cast<ProcessDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

int window_dpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto fn = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return fn ? int(fn(hwnd)) : 96;
}

void on_init(HWND dialog, ProcessDialog& d) {
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&d));
    d.list = GetDlgItem(dialog, IDC_PROCESS_LIST);
    ListView_SetExtendedListViewStyle(d.list, LVS_EX_FULLROWSELECT);
    RECT r{};
    GetClientRect(d.list, &r);
    // The process id tells apart two copies of one program before Kill ends one of them.
    const int pid = MulDiv(72, window_dpi(dialog), 96);
    const int width = (r.right - r.left - 4 - pid) / 2;
    orv::win::add_column(d.list, 0, L"Process", width);
    orv::win::add_column(d.list, 1, L"PID", pid);
    orv::win::add_column(d.list, 2, L"Window", width);
    orv::win::centre_over_owner(dialog);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_PROCESS_REFRESH, BN_CLICKED), 0);
}

void show_rows(ProcessDialog& d) {
    ListView_DeleteAllItems(d.list);
    for (size_t i = 0; i < d.rows.size(); ++i) {
        std::wstring process = win::to_wide(d.rows[i].process);
        std::wstring window = win::to_wide(d.rows[i].window);
        std::wstring pid = std::to_wstring(d.rows[i].process_id);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = process.data();
        const int at = ListView_InsertItem(d.list, &item);
        if (at < 0) continue;
        ListView_SetItemText(d.list, at, 1, pid.data());
        ListView_SetItemText(d.list, at, 2, window.data());
    }
}

// The GETPROGRAMS request is over: its rows shown, or none when it was given up.
void on_programs(HWND dialog, ProcessDialog& d, bool served) {
    KillTimer(dialog, kGiveUpTimer);
    const uint32_t tag = std::exchange(d.tag, 0);
    d.rows.clear();
    if (served) {
        const session::SlotRequest& r = d.program->requests[d.slot];
        d.rows = program_rows(r.programs, r.program_count);
    } else if (tag != 0) {
        session::end_request(*d.program, d.slot, tag);
    }
    show_rows(d);
}

// Asks for the list again; a request still waited for is given up first.
void refresh(HWND dialog, ProcessDialog& d) {
    if (d.tag != 0) session::end_request(*d.program, d.slot, std::exchange(d.tag, 0));
    d.tag = session::post_request(*d.program, d.slot, link::kGetPrograms, dialog);
    if (d.tag == 0)
        on_programs(dialog, d, false);
    else
        SetTimer(dialog, kGiveUpTimer, kDeviceToolPolls * 10, nullptr);
}

// The selected item's row; null without a selection.
const ProgramRow* selected(const ProcessDialog& d) {
    const int at = ListView_GetNextItem(d.list, -1, LVNI_SELECTED);
    if (at < 0 || size_t(at) >= d.rows.size()) return nullptr;
    return &d.rows[size_t(at)];
}

// ACTIVATE and KILLPROCESS: the packet and one word, written whole under the link's write lock.
void send_word(ProcessDialog& d, uint8_t code, uint32_t word) {
    const auto message = link::word_request(code, word);
    d.program->links[d.slot].send_message(message.data(), message.size());
}

void on_command(HWND dialog, ProcessDialog& d, int id) {
    switch (id) {
    case IDC_PROCESS_REFRESH:
        refresh(dialog, d);
        break;
    case IDC_PROCESS_ACTIVATE:
        if (const ProgramRow* row = selected(d)) send_word(d, link::kActivate, row->window_handle);
        break;
    case IDC_PROCESS_KILL:
        if (const ProgramRow* row = selected(d)) {
            send_word(d, link::kKillProcess, row->process_id);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_PROCESS_REFRESH, BN_CLICKED), 0);
        }
        break;
    case IDCANCEL:
        if (d.tag != 0) session::end_request(*d.program, d.slot, std::exchange(d.tag, 0));
        EndDialog(dialog, IDCANCEL);
        break;
    default:
        break;
    }
}

INT_PTR process_info_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        on_init(dialog, *reinterpret_cast<ProcessDialog*>(lp));
        return TRUE;
    case WM_COMMAND:
        if (ProcessDialog* d = dialog_of(dialog)) on_command(dialog, *d, LOWORD(wp));
        return TRUE;
    case orv::app::kMsgJobDone:
        if (ProcessDialog* d = dialog_of(dialog);
            d && d->tag != 0 && uint32_t(lp) == d->tag &&
            session::request_served(*d->program, d->slot, d->tag))
            on_programs(dialog, *d, true);
        return TRUE;
    case WM_TIMER:
        if (ProcessDialog* d = dialog_of(dialog); d && wp == kGiveUpTimer)
            on_programs(dialog, *d, false);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void show_process_info(HINSTANCE instance, HWND owner, session::SessionProgram& p, uint32_t slot) {
    ProcessDialog d;
    d.program = &p;
    d.slot = slot;
    DialogBoxParamW(instance, L"PROCESSINFO", owner, win::guarded_dialog_proc<process_info_proc>,
                    reinterpret_cast<LPARAM>(&d));
}

} // namespace orv::explorer
