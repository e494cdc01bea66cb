// Desktop implementation of the device-platform layer.
//
// GAPI is real here when a GX.DLL lies beside the program (the device's own library on a device,
// the test stand-in on a desktop); everything else a desktop lacks is answered as plainly as it
// can be: the OEM text may be given in the settings key ("OemInfo"), a fixed frame-buffer address
// is a named section "OrvFrameBufferXXXXXXXX" that a display driver (or a test) publishes, and a
// desktop is neither restarted nor switched off because a viewer asked.
#include "server/device_platform.h"

#include "server/registry_win.h"
#include "win/gdi.h"
#include "win/handle.h"

#include <windows.h>

#include <cstring>

namespace orv::server {
namespace {

// The display properties record GAPI returns by value.
struct GapiProperties {
    DWORD width;
    DWORD height;
    LONG x_pitch;
    LONG y_pitch;
    LONG bpp;
    DWORD format;
};

using OpenDisplayFn = int (*)(HWND, DWORD);
using BeginDrawFn = void* (*)();
using IntFn = int (*)();
using PropertiesFn = GapiProperties (*)();

constexpr DWORD kGxFullscreen = 0x01;
constexpr int kEscapeRawFrameBuffer = 0x20001;

struct Library {
    HMODULE module;
    explicit Library(const wchar_t* name) : module(LoadLibraryW(name)) {}
    ~Library() {
        if (module) FreeLibrary(module);
    }
    template <class F> F get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
};

// The raw frame-buffer escape: format u16, bpp u16, then (aligned) the frame pointer, x stride,
// y stride, width and height. On a 64-bit system the pointer is 8 bytes wide.
bool raw_frame_buffer(GapiDisplay& d) {
    uint8_t out[8 + sizeof(void*) + 16] = {};
    int r = ExtEscape(win::WindowDC(nullptr).get(), kEscapeRawFrameBuffer, 0, nullptr,
                      int(sizeof out), reinterpret_cast<char*>(out));
    if (r <= 0) return false;
    size_t p = sizeof(void*) == 8 ? 8 : 4;
    uint16_t bpp;
    std::memcpy(&bpp, out + 2, 2);
    void* frame;
    std::memcpy(&frame, out + p, sizeof frame);
    int32_t v[4];
    std::memcpy(v, out + p + sizeof frame, sizeof v);
    d.frame = static_cast<const uint8_t*>(frame);
    d.bpp = bpp;
    d.x_pitch = v[0];
    d.y_pitch = v[1];
    d.width = uint32_t(v[2]);
    d.height = uint32_t(v[3]);
    d.dram_buffer = true;
    return d.frame != nullptr;
}

} // namespace

GapiDisplay probe_gapi() {
    GapiDisplay d;
    Library gx(L"GX.DLL");
    if (!gx.module) return d;
    auto open = gx.get<OpenDisplayFn>("?GXOpenDisplay@@YAHPAUHWND__@@K@Z");
    auto begin = gx.get<BeginDrawFn>("?GXBeginDraw@@YAPAXXZ");
    auto end = gx.get<IntFn>("?GXEndDraw@@YAHXZ");
    auto close = gx.get<IntFn>("?GXCloseDisplay@@YAHXZ");
    auto props = gx.get<PropertiesFn>("?GXGetDisplayProperties@@YA?AUGXDisplayProperties@@XZ");
    auto is_dram = gx.get<IntFn>("?GXIsDisplayDRAMBuffer@@YAHXZ");
    if (!open || !begin || !end || !close || !props || !is_dram) return d;
    if (!open(nullptr, kGxFullscreen)) return d;
    // A DRAM buffer is read where the display driver says; when the driver does not answer the
    // escape, GAPI's own properties are the next best source.
    if (!(is_dram() && raw_frame_buffer(d))) {
        GapiProperties p = props();
        d.width = p.width;
        d.height = p.height;
        d.x_pitch = p.x_pitch;
        d.y_pitch = p.y_pitch;
        d.bpp = uint32_t(p.bpp);
        d.format = p.format;
        d.frame = static_cast<const uint8_t*>(begin());
        end();
        d.dram_buffer = false;
    }
    close();
    d.found = d.frame != nullptr;
    return d;
}

std::u16string oem_info() {
    wchar_t buf[256] = {};
    constexpr UINT kSpiGetOemInfo = 258;
    if (SystemParametersInfoW(kSpiGetOemInfo, 256, buf, 0) && buf[0])
        return std::u16string(reinterpret_cast<const char16_t*>(buf));
    return registry_text(HKEY_LOCAL_MACHINE, kSettingsKey, L"OemInfo", 512).value_or(u"");
}

const uint8_t* fixed_frame_buffer(uint32_t address) {
    wchar_t name[40];
    wsprintfW(name, L"OrvFrameBuffer%08X", address);
    win::Handle section(OpenFileMappingW(FILE_MAP_READ, FALSE, name));
    if (!section) return nullptr;
    // The mapping stays for the life of the program, as the hardware's memory would. The section
    // begins with the u32 offset of the first pixel (a turned frame buffer starts at its end).
    auto* view = static_cast<const uint8_t*>(MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, 0));
    section.reset();
    if (!view) return nullptr;
    MEMORY_BASIC_INFORMATION mi{};
    VirtualQuery(view, &mi, sizeof mi);
    uint32_t offset = uint32_t(view[0]) | uint32_t(view[1]) << 8 | uint32_t(view[2]) << 16 |
                      uint32_t(view[3]) << 24;
    return offset >= 4 && offset < mi.RegionSize ? view + offset : nullptr;
}

void post_keyboard_character(uint16_t character) {
    BYTE vk = BYTE(character);
    keybd_event(vk, 0, 0, 0);
    keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}

bool restart_device() {
    return false;
}

void suspend_device() {
    constexpr BYTE kVkOff = 0xDF;
    keybd_event(kVkOff, 0, 0, 0);
    keybd_event(kVkOff, 0, KEYEVENTF_KEYUP, 0);
}

StoreFigures store_figures() {
    StoreFigures f;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    f.page_size = si.dwPageSize;
    ULARGE_INTEGER free_bytes, total;
    if (GetDiskFreeSpaceExW(nullptr, &free_bytes, &total, nullptr)) {
        f.store_size = total.HighPart ? 0xFFFFFFFFu : total.LowPart;
        f.store_free = free_bytes.HighPart ? 0xFFFFFFFFu : free_bytes.LowPart;
    }
    return f;
}

} // namespace orv::server
