// Shared by the device window's files: the per-window record and the handlers that live in the
// paint and input files. GUI thread only.
#pragma once

#include "viewer/window/device_window_win.h"

#include "viewer/window/view_rules.h"
#include <commctrl.h>

namespace orv::window {

// Per-window state, created in WM_NCCREATE and freed in WM_NCDESTROY.
struct DeviceWindow {
    DeviceWindowHost* host = nullptr;
    uint32_t slot = 0;
    HWND hwnd = nullptr;
    HWND toolbar = nullptr;
    HIMAGELIST toolbar_images = nullptr;
    bool maximized = false;
    bool fitting = false; // inside our own SetWindowPos: the WM_SIZE it causes is ours

    orv::session::ViewWindowRecord& record() const { return host->session->windows[slot]; }
    orv::session::ConnectionRecord& connection() const { return host->session->slots.record(slot); }
    orv::session::Link& link() const { return host->session->links[slot]; }
    ViewGeometry geometry() const;
};

// Paint (device_paint_win.cpp).
void on_paint(DeviceWindow& w);

// Input (device_input_win.cpp).
void on_key(DeviceWindow& w, UINT msg, WPARAM wp, LPARAM lp);
void on_mouse(DeviceWindow& w, UINT msg, WPARAM wp, LPARAM lp);
void on_hover_timer(DeviceWindow& w);
// Drops the event while a scenario plays; queues it on WAN, LAN, proxy and inbound links when the
// program queues events; otherwise sends it at once.
void send_or_queue(DeviceWindow& w, const InputEvent& e);

} // namespace orv::window
