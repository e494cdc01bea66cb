// Skins, screen captures and AVI video in the device window: the program-wide part (skin list,
// hotspot table, sounds, cursor pictures, the one AVI being recorded) and the calls the window's
// procedure makes. The rules themselves live in viewer/skins/ (portable, tested natively); this is
// the Win32 shell around them.
//
// Threads: everything here runs on the GUI thread except write_avi_frame, which the recording
// window's session thread calls after each frame pass. The AVI state is guarded by its own lock:
// start and stop take it on the GUI thread, the frame writer for the whole write, so a stop never
// releases a stream under a write.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <vfw.h>

#include "viewer/skins/skin_loader.h"
#include "viewer/skins/skin_rules.h"
#include "win/gdi.h"

namespace orv::client {
struct ClientSize;
}

namespace orv::window {

struct DeviceWindow;
struct DeviceWindowHost;

// The AVI file being recorded (at most one in the program) and its two streams.
struct AviRecording {
    std::mutex lock;
    PAVIFILE file = nullptr;
    PAVISTREAM stream = nullptr;     // the uncompressed video stream
    PAVISTREAM compressed = nullptr; // made from it with the user's compressor
    uint32_t slot = 0;               // the recording window's slot
    std::string path;
    bool active() const { return compressed != nullptr; }
};

struct SkinsProgram {
    std::string program_dir; // with its trailing backslash
    std::vector<std::string> skin_names;
    orv::skins::HotspotTable hotspots; // filled by the skin loaded last
    std::vector<uint8_t> click_sound, shutter_sound;
    // The cursor pictures (normal, left button held): 12 x 20, blue, green, red, top row first,
    // pure green transparent. Empty when the resources could not be read.
    std::array<std::vector<uint8_t>, 2> cursors;
    AviRecording avi;
};

// Reads the skin list from SKINS.INI in the program folder (through the profile functions) and the
// cursor pictures from the resources.
std::shared_ptr<SkinsProgram> make_skins_program(HINSTANCE instance, const std::string& program_dir,
                                                 std::vector<uint8_t> click_sound,
                                                 std::vector<uint8_t> shutter_sound);

// The skin shown in one window, with its picture turned for the window's rotation and kept
// until the rotation, flip state or skin changes.
struct SkinView {
    orv::skins::LoadedSkin loaded;
    orv::win::Bitmap turned;
    uint8_t* turned_pixels = nullptr;
    int turned_width = 0, turned_height = 0, turned_depth = 0;
    uint32_t turned_rotation = 0;
    bool turned_flip = false;
    // The hover tip on show: its box in client pixels and its text.
    bool tip_shown = false;
    RECT tip_box{};
    std::wstring tip_text;
    std::wstring title_before_recording; // restored when the AVI stops
    UINT swallow_up = 0; // the button-up that ends a hotspot press (WM_LBUTTONUP or WM_RBUTTONUP)
};

// Whether a device window shows its skin now (the Configure dialog's "Show Skin").
bool window_shows_skin(HWND device_window);

// Commands this area handles: toggle skin, the four capture commands and, for the AVI video
// recording method, start and stop recording. False for every other command, and for start and
// stop when the window records script events.
bool skins_command(DeviceWindow& w, int id);

// The screen's place in the skin for the window's rotation and flip state (0, 0 without a skin).
void place_skin(DeviceWindow& w);

// The client size that shows the window's skin whole; false when no skin is shown.
bool skin_client_size(const DeviceWindow& w, client::ClientSize& out);

// Draws the turned skin unless `invalid` lies inside the screen area. True when a skin is shown.
bool paint_skin(DeviceWindow& w, HDC dc, const RECT& invalid);
// Draws the hover tip when one is shown (after the screen).
void paint_hotspot_tip(DeviceWindow& w, HDC dc);

// Press mode of the hotspot test for a button-down at client (x, y): every hotspot under the
// point clicks and sends its key. True when at least one was pressed: the click goes no further,
// and neither does the release of that button, so a hotspot sends no mouse event at all.
bool press_skin_hotspot(DeviceWindow& w, UINT msg, int x, int y);
// The hover timer's tick: after five quiet ticks the tip of the hotspot under the cursor shows.
void hotspot_hover_tick(DeviceWindow& w);
// A mouse move or button takes the tip down.
void hide_hotspot_tip(DeviceWindow& w);

// WM_CLOSE of a window that records AVI: asks whether to keep what was recorded, then closes the
// file either way.
void skins_window_closing(DeviceWindow& w);
// WM_DESTROY: the skin goes, and an AVI this window records is closed.
void skins_window_destroyed(DeviceWindow& w);

// Between this area's own files: the skin toggle, and the skin's end with its window.
bool skins_skin_command(DeviceWindow& w, int id);
void skins_unload_on_destroy(DeviceWindow& w);

// The session thread's hook: appends the current screen to the AVI this slot records.
void write_avi_frame(DeviceWindowHost& host, uint32_t slot);

} // namespace orv::window
