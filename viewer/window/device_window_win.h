// The device window (class ORVCLASS): one per open device connection, showing the device's screen
// at scale 1 to 4 and rotation 0/90/180/270 under a toolbar, and forwarding mouse and keyboard to
// the device.
//
// Threads and messages: everything here runs on the GUI thread. The slot's session thread writes
// the frame bitmaps under the slot's paint lock and posts kMsgFramePainted with the changed area,
// kMsgPaletteChanged after new bitmaps for a new device palette (the window then asks for a whole
// frame), kMsgPeerGone when the device closed the link or went silent, and kMsgJobDone when a job
// of this window is over. Input goes out on the link under its write lock, or into the window's
// event queue (which the session thread sends after its next frame pass). WM_CLOSE is the user's
// close (the title bar, Exit, Suspend): the recorder and the skins are told and the window is
// destroyed; a device that went away arrives as kMsgPeerGone, never as WM_CLOSE.
//
// Lifetime: open_device_window creates the window for a slot whose handshake succeeded and starts
// the session thread last; WM_DESTROY stops the session thread before it frees anything the thread
// uses (bitmaps, link), then releases the slot and tells the host.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "viewer/session/session_win.h"

namespace orv::scripts {
struct ScriptsProgram;
}

namespace orv::window {

struct SkinsProgram;

// A window whose device went away, as the host is told after the window has gone.
struct LostLink {
    uint32_t definition_index = 0;
    std::string device;  // the device's name
    bool silent = false; // the device stopped answering (else it closed the link)
    bool dialled_in = false;
};

// What the device window needs from the program around it (the shell fills it once).
struct DeviceWindowHost {
    orv::session::SessionProgram* session = nullptr;
    HINSTANCE instance = nullptr;
    HWND manager = nullptr;             // owner of every device window
    std::function<bool()> queue_events; // the program-wide queue-events setting
    // The Configure dialog for one window (modal, owned by `owner`).
    std::function<void(HWND owner, uint32_t slot)> configure;
    // The device tools ("Device Info...", "Process Info..."): modal dialogs owned by `owner`;
    // false when the command is not theirs.
    std::function<bool(HWND owner, uint32_t slot, int id)> device_tools;
    // After a window has released its slot: the manager refreshes its lists.
    std::function<void(uint32_t slot)> closed;
    // When a window opened from a definition closes: where its top-left corner was (screen
    // pixels, its place when neither minimized nor maximized), for the definition to keep.
    std::function<void(uint32_t definition_index, int x, int y)> placed;
    // After a window whose device went away has gone (its recording question answered).
    std::function<void(const LostLink&)> link_lost;
    // "File Explorer": brings the slot's explorer to the front or opens it.
    std::function<void(uint32_t slot)> file_explorer;
    int toolbar_height = 0;                 // measured when the first toolbar is made
    std::atomic<uint32_t> hover_counter{0}; // 300 ms ticks since the last mouse move
    // Recording and playback (the shell's scripts).
    orv::scripts::ScriptsProgram* scripts = nullptr;
    std::shared_ptr<SkinsProgram> skins; // skin list, hotspots, sounds, the AVI (skins_win.h)
};

// Registers ORVCLASS (icon 105, arrow cursor, black brush, menu 140); false on failure.
bool register_device_class(DeviceWindowHost& host);

// The window's settings taken from the definition it was opened from.
struct DeviceWindowSettings {
    std::wstring title; // "%s - %s": definition name, device name
    uint32_t definition_index = 0;
    uint32_t scale = 1, refresh = 10, skin = 0;
    uint32_t recording_method = 0, capture_target = 0, image_format = 0;
    uint32_t show_cursor = 0, open_maximized = 0, queue_events = 0, sixteen_colour = 0;
    bool dialled_in = false; // the device dialled the viewer (it comes back by dialling again)
    bool placed = false;     // the definition remembers where its window was
    int place_x = 0, place_y = 0;
};

// Opens the device window for a slot whose handshake succeeded and starts its session thread.
// The window opens at its definition's place, kept on the screen, or else beside the manager;
// a scale at which it would not fit the screen is lowered until it does, and the window says so.
// Nullptr when the window or the thread cannot be made (the slot is then released and its link
// closed).
HWND open_device_window(DeviceWindowHost& host, uint32_t slot, const DeviceWindowSettings& s);

} // namespace orv::window
