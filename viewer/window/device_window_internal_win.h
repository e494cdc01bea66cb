// Shared by the device window's files: the per-window record and the handlers that live in the
// paint and input files. GUI thread only.
#pragma once

#include "viewer/window/device_window_win.h"

#include "client/view_rules.h"
#include "viewer/window/skins_win.h"
#include <commctrl.h>

#include "win/gdi.h"

namespace orv::window {

// The turned picture of the last rotated paint, kept so a paint turns into it without allocating.
struct TurnCache {
    orv::win::Bitmap bitmap;
    uint8_t* pixels = nullptr; // owned by the DIB section
    int width = 0, height = 0, depth = 0;
};

// Per-window state, created in WM_NCCREATE and freed in WM_NCDESTROY.
struct DeviceWindow {
    DeviceWindowHost* host = nullptr;
    uint32_t slot = 0;
    HWND hwnd = nullptr;
    HWND toolbar = nullptr;
    HIMAGELIST toolbar_images = nullptr;
    bool maximized = false;
    bool fitting = false; // inside our own SetWindowPos: the WM_SIZE it causes is ours
    bool gone = false;    // the device went away; the window is on its way out
    bool dialled_in = false;
    TurnCache turned;
    std::unique_ptr<SkinView> skin; // the skin shown, made by the first toggle

    orv::session::WindowPrefs& prefs() const { return host->session->windows[slot]; }
    orv::session::SessionState& session() const { return host->session->sessions[slot]; }
    client::ConnectionRecord& connection() const { return host->session->slots.record(slot); }
    orv::session::Link& link() const { return host->session->links[slot]; }
    client::ViewGeometry geometry() const;
};

// Paint (device_paint_win.cpp).
void on_paint(DeviceWindow& w);

// A frame bitmap as painting sees it (a DIB section and its top-down pixels).
struct Source {
    HBITMAP bitmap = nullptr;
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0, depth = 0;
};
// Draws the bitmap at (px, py), turned clockwise by rotation and enlarged by scale: unturned
// straight from the DIB section, turned through the imaging library's scale-and-rotate.
void draw_source(HDC dc, TurnCache& cache, const Source& s, uint32_t rotation, int scale, int px,
                 int py);

// Input (device_input_win.cpp).
void on_key(DeviceWindow& w, UINT msg, WPARAM wp, LPARAM lp);
void on_mouse(DeviceWindow& w, UINT msg, WPARAM wp, LPARAM lp);
void on_hover_timer(DeviceWindow& w);
// Drops the event while a scenario plays; queues it on WAN, LAN, proxy and inbound links when the
// program queues events; otherwise sends it at once.
void send_or_queue(DeviceWindow& w, const orv::link::InputEvent& e);

} // namespace orv::window
