// The device-platform layer: the few services of the device's system that a desktop Windows
// lacks (GAPI, the display driver's raw frame-buffer escape, fixed frame-buffer addresses, OEM
// information, restart, switching off, the storage/program memory division, the object store,
// typing a character with the keyboard driver). The server calls only this header for them; the
// desktop implementation (device_platform_win.cpp) answers what a desktop can and reports the
// rest as missing. Which thread may call: start-up (GUI thread) for the probe and the names, the
// session thread for the rest.
#pragma once

#include <cstdint>
#include <string>

namespace orv::server {

// What the GAPI probe found: the frame pointer and the display properties, or nothing.
struct GapiDisplay {
    bool found = false;
    const uint8_t* frame = nullptr;
    uint32_t width = 0, height = 0, bpp = 0, format = 0;
    int32_t x_pitch = 0, y_pitch = 0;
    bool dram_buffer = false; // the frame pointer came from the raw frame-buffer escape
};

// Loads GX.DLL by its exported names, opens the display, reads its properties (or the raw
// frame-buffer escape when GAPI reports a DRAM buffer), closes it and unloads the library.
GapiDisplay probe_gapi();

// The device's OEM information text (empty when the system has none).
std::u16string oem_info();

// Memory for a fixed frame-buffer address of a known device; nullptr when this system has no
// frame buffer there.
const uint8_t* fixed_frame_buffer(uint32_t address);

// Types one character through the keyboard driver (Enter and Tab on KEYDOWN).
void post_keyboard_character(uint16_t character);

// Restarts the device; false when the system cannot.
bool restart_device();
// Switches the device off (the off key, pressed and released).
void suspend_device();

struct StoreFigures {
    uint32_t page_size = 0,
             storage_pages = 0;              // the division of memory between storage and programs
    uint32_t store_size = 0, store_free = 0; // the object store
};
StoreFigures store_figures();

} // namespace orv::server
