// The connection flows that find their devices before connecting: USB discovery over the USB
// serial ports 1 to 32 ("USBCONNECT"), LAN discovery by broadcast ("LANCONNECT"), the proxy
// server's list and attach ("PROXYCONNECT"), and the password dialog ("PASSWORD") that every
// flow's handshake uses when the device asks for a password.
//
// Every flow prepares a slot from the definition (reserved, so the inbound poll never takes it),
// runs the handshake and, on success, opens the device window; a flow that gives up abandons its
// slot. The LAN and proxy flows run theirs on a worker (handshake_run_win.h); the USB flow's
// probes still run on the GUI thread inside its modal dialog. All functions here: GUI thread only.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/res/resource_ids.h"
#include "viewer/session/session_win.h"
#include "viewer/shell/device_connections_win.h"
#include "viewer/shell/viewer_program_win.h"

namespace orv::shell {

// Asks for a proxy server's shared secret ("The proxy server did not accept the secret" first
// when `again`); nullopt on Cancel or an empty text.
std::optional<std::string> ask_proxy_secret(ViewerProgram& program, HWND owner, bool again);

// Flow helpers shared by the dialogs (flow_dialogs_win.cpp); slots are prepared and windows
// opened by device_connections_win.h.

// The dialogs of link kinds 2 (USB), 5 (LAN) and 6 (proxy) for definition `index`; true when a
// device window was opened.
bool usb_discovery_dialog(ViewerProgram& program, HWND owner, uint32_t index);
bool lan_discovery_dialog(ViewerProgram& program, HWND owner, uint32_t index);
bool proxy_dialog(ViewerProgram& program, HWND owner, uint32_t index);

// What a found-devices dialog does beyond OK and Cancel: nothing, unless its flow brings its own
// overloads (the LAN dialog scans on a timer and reads replies as they arrive).
template <class Flow> bool on_flow_message(Flow&, HWND, UINT, WPARAM) {
    return false;
}
template <class Flow> void on_cancel(Flow&, HWND) {}

// The procedure of a found-devices dialog (USB, LAN, proxy): OK or a double click on the list
// connects the chosen rows, Cancel ends. `Flow` brings on_init(Flow&, HWND) (false ends the
// dialog) and on_ok(Flow&, HWND), and may bring on_flow_message and on_cancel, all found through
// the flow's own namespace.
template <class Flow> INT_PTR found_devices_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    auto* flow = reinterpret_cast<Flow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lp);
        if (!on_init(*reinterpret_cast<Flow*>(lp), dialog)) EndDialog(dialog, IDCANCEL);
        return TRUE;
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const NMHDR*>(lp);
        if (flow && n->idFrom == IDC_FOUND_DEVICES && n->code == NM_DBLCLK)
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        return TRUE;
    }
    case WM_COMMAND:
        if (!flow) break;
        if (LOWORD(wp) == IDOK) {
            on_ok(*flow, dialog);
            return TRUE;
        }
        if (LOWORD(wp) == IDCANCEL) {
            on_cancel(*flow, dialog);
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default:
        if (flow && on_flow_message(*flow, dialog, msg, wp)) return TRUE;
        break;
    }
    return FALSE;
}

// Sets the list's columns (full-row select) and adds rows (text, item data, second column).
void set_found_columns(HWND list, const wchar_t* second, int first_width, int second_width);
void add_found_row(HWND list, const std::wstring& text, LPARAM data, const std::wstring& second);
// Rows selected, in list order; the only row when the list has exactly one and `only_row` is set.
std::vector<int> chosen_rows(HWND list, bool only_row);

} // namespace orv::shell
