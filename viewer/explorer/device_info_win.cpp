// The Device Information dialog: the connection's screen at once, then one SYSINFO question and
// every line of its reply (texts from device_facts.h). The question is a job of the slot's
// session thread: the dialog answers meanwhile, fills in the reply when its kMsgJobDone comes and
// gives the question up after 5 s (the lines then say what an empty reply says).
#include "client/device_facts.h"
#include "viewer/explorer/device_tools_win.h"
#include "viewer/res/resource_ids.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/text.h"

#include "link/commands.h"

#include <algorithm>
#include <span>
#include <utility>

namespace orv::explorer {

using client::device_info_texts;
using client::DeviceInfoTexts;
using client::ScreenFacts;
namespace {

struct DeviceInfoParams {
    session::SessionProgram* program;
    uint32_t slot;
    ScreenFacts screen;
    uint32_t tag = 0; // the SYSINFO request waited for, if any
};

constexpr UINT_PTR kGiveUpTimer = 1;

DeviceInfoParams* params_of(HWND dialog) {
    return reinterpret_cast<DeviceInfoParams*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void set_text(HWND dialog, int id, const std::string& text) {
    SetDlgItemTextW(dialog, id, win::to_wide(text).c_str());
}

void fill(HWND dialog, const DeviceInfoTexts& t, bool with_reply) {
    set_text(dialog, IDC_INFO_VIDEO_SIZE, t.video_size);
    set_text(dialog, IDC_INFO_VIDEO_DEPTH, t.video_depth);
    set_text(dialog, IDC_INFO_DEVICE_ID, t.device_id);
    if (!with_reply) return;
    set_text(dialog, IDC_INFO_PRIMARY_BATTERY, t.primary_battery);
    set_text(dialog, IDC_INFO_BACKUP_BATTERY, t.backup_battery);
    set_text(dialog, IDC_INFO_OS, t.operating_system);
    set_text(dialog, IDC_INFO_CPU, t.cpu);
    set_text(dialog, IDC_INFO_PROGRAM_TOTAL, t.program_total);
    set_text(dialog, IDC_INFO_PROGRAM_IN_USE, t.program_in_use);
    set_text(dialog, IDC_INFO_PROGRAM_FREE, t.program_free);
    set_text(dialog, IDC_INFO_STORAGE_TOTAL, t.storage_total);
    set_text(dialog, IDC_INFO_STORAGE_IN_USE, t.storage_in_use);
    set_text(dialog, IDC_INFO_STORAGE_FREE, t.storage_free);
    set_text(dialog, IDC_INFO_MEMORY_LOAD, t.memory_load);
}

// The SYSINFO question is over: answered (its reply in the slot's request buffers) or given up.
void on_reply(HWND dialog, DeviceInfoParams& d, bool served) {
    KillTimer(dialog, kGiveUpTimer);
    const uint32_t tag = std::exchange(d.tag, 0);
    std::span<const uint8_t> reply;
    if (served) {
        const session::SlotRequest& r = d.program->requests[d.slot];
        reply = std::span(r.device_info)
                    .first(std::min<size_t>(r.device_info_size, r.device_info.size()));
    } else if (tag != 0) {
        session::end_request(*d.program, d.slot, tag);
    }
    fill(dialog, device_info_texts(d.screen, reply), true);
}

void on_init(HWND dialog, DeviceInfoParams& d) {
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&d));
    const client::ConnectionRecord& c = d.program->slots.record(d.slot);
    d.screen = ScreenFacts{std::string(c.device_name()), c.width, c.height, c.bpp};
    orv::win::centre_over_owner(dialog);
    fill(dialog, device_info_texts(d.screen, {}), false);
    d.tag = session::post_request(*d.program, d.slot, link::kSysInfo, dialog);
    if (d.tag == 0)
        on_reply(dialog, d, false);
    else
        SetTimer(dialog, kGiveUpTimer, kDeviceToolPolls * 10, nullptr);
}

INT_PTR device_info_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    DeviceInfoParams* d = params_of(dialog);
    switch (msg) {
    case WM_INITDIALOG:
        on_init(dialog, *reinterpret_cast<DeviceInfoParams*>(lp));
        return TRUE;
    case orv::app::kMsgJobDone:
        if (d && d->tag != 0 && uint32_t(lp) == d->tag &&
            session::request_served(*d->program, d->slot, d->tag))
            on_reply(dialog, *d, true);
        return TRUE;
    case WM_TIMER:
        if (d && wp == kGiveUpTimer) on_reply(dialog, *d, false);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) {
            if (d && d->tag != 0) session::end_request(*d->program, d->slot, d->tag);
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void show_device_info(HINSTANCE instance, HWND owner, session::SessionProgram& p, uint32_t slot) {
    DeviceInfoParams params{&p, slot, {}};
    DialogBoxParamW(instance, L"DEVICEINFO", owner, win::guarded_dialog_proc<device_info_proc>,
                    reinterpret_cast<LPARAM>(&params));
}

bool on_device_tool_command(HINSTANCE instance, HWND owner, session::SessionProgram& p,
                            uint32_t slot, int id) {
    if (id == IDM_DEVICE_INFO)
        show_device_info(instance, owner, p, slot);
    else if (id == IDM_PROCESS_INFO)
        show_process_info(instance, owner, p, slot);
    else
        return false;
    return true;
}

} // namespace orv::explorer
