// The Device Information dialog: the connection's screen at once, then one SYSINFO question and
// every line of its reply (texts from device_facts.h).
#include "client/device_facts.h"
#include "viewer/explorer/device_tools_win.h"
#include "viewer/res/resource_ids.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/text.h"

#include "link/commands.h"

#include <algorithm>
#include <span>

namespace orv::explorer {

using client::device_info_texts;
using client::DeviceInfoTexts;
using client::ScreenFacts;
namespace {

struct DeviceInfoParams {
    session::SessionProgram* program;
    uint32_t slot;
};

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

void on_init(HWND dialog, const DeviceInfoParams& params) {
    session::SessionProgram& p = *params.program;
    const session::ConnectionRecord& c = p.slots.record(params.slot);
    const ScreenFacts screen{std::string(c.device_name()), c.width, c.height, c.bpp};
    orv::win::centre_over_owner(dialog);
    fill(dialog, device_info_texts(screen, {}), false);

    std::span<const uint8_t> reply;
    if (session::run_request(p, params.slot, link::kSysInfo, kDeviceToolPolls)) {
        const session::SlotRequest& r = p.requests[params.slot];
        reply = std::span(r.device_info)
                    .first(std::min<size_t>(r.device_info_size, r.device_info.size()));
    }
    fill(dialog, device_info_texts(screen, reply), true);
}

INT_PTR device_info_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        on_init(dialog, *reinterpret_cast<const DeviceInfoParams*>(lp));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wp) == IDCANCEL || LOWORD(wp) == IDOK) EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void show_device_info(HINSTANCE instance, HWND owner, session::SessionProgram& p, uint32_t slot) {
    DeviceInfoParams params{&p, slot};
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
