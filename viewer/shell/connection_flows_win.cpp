// What the discovery and proxy flows share: preparing a slot from a definition, the handshake
// with the password dialog, opening the device window, the found-devices list, and the switch
// that sends a Connect to the flow of its link kind.
#include "viewer/shell/connection_flows_win.h"

#include <commctrl.h>

#include "viewer/res/resource_ids.h"
#include "win/text.h"

namespace orv::shell {

using orv::session::LinkKind;

bool connect_discovered(ViewerProgram& program, HWND owner, uint32_t index) {
    if (index >= program.settings.definitions.size()) return false;
    switch (LinkKind(program.settings.definitions[index].kind)) {
    case LinkKind::usb:
        usb_discovery_dialog(program, owner, index);
        return true;
    case LinkKind::lan:
        lan_discovery_dialog(program, owner, index);
        return true;
    case LinkKind::proxy:
        proxy_dialog(program, owner, index);
        return true;
    default:
        return false;
    }
}

std::optional<uint32_t> prepare_flow_slot(ViewerProgram& program, uint32_t index,
                                          std::optional<uint32_t> kind) {
    auto& p = *program.session;
    const auto slot = p.slots.reserve();
    if (!slot) return std::nullopt;
    const ConnectionDefinition& d = program.settings.definitions[index];
    auto& rec = p.slots.record(*slot);
    rec.kind = LinkKind(kind.value_or(d.kind));
    rec.port = d.port;
    rec.address = 0;
    if (rec.kind == LinkKind::wan || rec.kind == LinkKind::proxy)
        rec.address = to_network_order(d.address);
    p.windows[*slot].scale = clamp_scale(d.scale);
    p.sessions[*slot].sixteen_colour = d.low_colour ? 1 : 0;
    return slot;
}

bool handshake_flow_slot(ViewerProgram& program, HWND owner, uint32_t slot) {
    auto& p = *program.session;
    auto& link = p.links[slot];
    auto& rec = p.slots.record(slot);
    link.set_counters(&rec.counters);
    rec.link = link.link_word();
    if (orv::session::handshake(p, slot, password_prompt(program, owner))) return true;
    link.close();
    p.slots.abandon(slot);
    return false;
}

bool open_flow_window(ViewerProgram& program, uint32_t index, uint32_t slot) {
    const ConnectionDefinition& d = program.settings.definitions[index];
    const auto& rec = program.session->slots.record(slot);
    orv::window::DeviceWindowSettings s;
    s.title = orv::win::to_wide(d.name) + L" - " + orv::win::to_wide(rec.device_name());
    s.definition_index = index;
    s.scale = d.scale, s.refresh = d.refresh, s.skin = d.skin;
    s.recording_method = d.recording_method, s.capture_target = d.capture_target,
    s.image_format = d.image_format;
    s.show_cursor = d.show_cursor, s.open_maximized = d.open_maximized,
    s.queue_events = d.queue_events;
    s.sixteen_colour = program.session->sessions[slot].sixteen_colour.load();
    return orv::window::open_device_window(program.devices, slot, s) != nullptr;
}

void set_found_columns(HWND list, const wchar_t* second, int first_width, int second_width) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.cx = first_width;
    c.pszText = const_cast<wchar_t*>(L"Device Name");
    ListView_InsertColumn(list, 0, &c);
    c.cx = second_width;
    c.pszText = const_cast<wchar_t*>(second);
    ListView_InsertColumn(list, 1, &c);
}

void add_found_row(HWND list, const std::wstring& text, LPARAM data, const std::wstring& second) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.lParam = data;
    const int row = ListView_InsertItem(list, &item);
    if (row >= 0) ListView_SetItemText(list, row, 1, const_cast<wchar_t*>(second.c_str()));
}

std::vector<int> chosen_rows(HWND list, bool only_row) {
    std::vector<int> rows;
    for (int r = ListView_GetNextItem(list, -1, LVNI_SELECTED); r >= 0;
         r = ListView_GetNextItem(list, r, LVNI_SELECTED))
        rows.push_back(r);
    if (rows.empty() && only_row && ListView_GetItemCount(list) == 1) rows.push_back(0);
    return rows;
}

} // namespace orv::shell
