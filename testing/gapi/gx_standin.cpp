// GX.DLL stand-in: the six GAPI entry points over the test's shared-memory frame buffer
// (gapi_standin.h), and the display driver's raw frame-buffer escape for DRAM-buffer displays.
//
// The escape cannot be added to a desktop display driver, so the stand-in answers it in the
// process that loaded it: when the frame buffer is marked as a DRAM buffer, GXOpenDisplay points
// the loading program's import of ExtEscape at a function that answers escape 0x20001 from the
// header and hands every other escape to the system.
#include "testing/gapi/gapi_standin.h"

#include <windows.h>

#include <cstring>

#include "win/handle.h"

using orv::testing::header_get;
using namespace orv::testing;

namespace {

uint8_t* g_view = nullptr; // header, then the pixel area; never unmapped
bool g_open = false;

struct DisplayProperties {
    DWORD width, height;
    LONG x_pitch, y_pitch, bpp;
    DWORD format;
};

bool map_section() {
    if (g_view) return true;
    orv::win::Handle h(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kSectionName));
    if (!h) return false;
    g_view = static_cast<uint8_t*>(MapViewOfFile(h.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    return g_view && header_get(g_view, kOffMagic) == kMagic;
}

uint8_t* frame_pointer() {
    return g_view + kHeaderBytes + header_get(g_view, kOffFrameOffset);
}

using ExtEscapeFn = int(WINAPI*)(HDC, int, int, LPCSTR, int, LPSTR);
ExtEscapeFn g_system_escape = nullptr;

int WINAPI standin_escape(HDC dc, int escape, int in_size, LPCSTR in, int out_size, LPSTR out) {
    if (escape != 0x20001 || !g_view)
        return g_system_escape(dc, escape, in_size, in, out_size, out);
    const size_t ptr_at = sizeof(void*) == 8 ? 8 : 4;
    if (out_size < int(ptr_at + sizeof(void*) + 16)) return -1;
    auto* o = reinterpret_cast<uint8_t*>(out);
    uint16_t format = uint16_t(header_get(g_view, kOffFormat)),
             bpp = uint16_t(header_get(g_view, kOffBpp));
    std::memcpy(o, &format, 2);
    std::memcpy(o + 2, &bpp, 2);
    void* fp = frame_pointer();
    std::memcpy(o + ptr_at, &fp, sizeof fp);
    int32_t v[4] = {int32_t(header_get(g_view, kOffXPitch)),
                    int32_t(header_get(g_view, kOffYPitch)), int32_t(header_get(g_view, kOffWidth)),
                    int32_t(header_get(g_view, kOffHeight))};
    std::memcpy(o + ptr_at + sizeof fp, v, sizeof v);
    header_put(g_view, kOffEscapeCount, header_get(g_view, kOffEscapeCount) + 1);
    return 1;
}

// Points the main program's import of gdi32!ExtEscape at standin_escape.
void hook_escape() {
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return;
    auto* target =
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"gdi32.dll"), "ExtEscape"));
    g_system_escape = reinterpret_cast<ExtEscapeFn>(target);
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         imp->Name; ++imp) {
        auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        for (; thunk->u1.Function; ++thunk, ++names) {
            bool by_name = !(names->u1.Ordinal & IMAGE_ORDINAL_FLAG);
            bool match = reinterpret_cast<void*>(thunk->u1.Function) == target;
            if (by_name && !match) {
                auto* ibn = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                match = std::strcmp(reinterpret_cast<const char*>(ibn->Name), "ExtEscape") == 0;
            }
            if (!match) continue;
            DWORD old;
            VirtualProtect(&thunk->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            thunk->u1.Function = reinterpret_cast<ULONG_PTR>(&standin_escape);
            VirtualProtect(&thunk->u1.Function, sizeof(void*), old, &old);
        }
    }
}

} // namespace

extern "C" {

int gx_open_display(HWND, DWORD) {
    if (!map_section()) return 0;
    header_put(g_view, kOffOpenCount, header_get(g_view, kOffOpenCount) + 1);
    if (header_get(g_view, kOffDram)) hook_escape();
    g_open = true;
    return 1;
}

void* gx_begin_draw() {
    return g_open ? frame_pointer() : nullptr;
}
int gx_end_draw() {
    return g_open ? 1 : 0;
}

int gx_close_display() {
    g_open = false;
    return 1;
}

DisplayProperties gx_get_display_properties() {
    DisplayProperties p{};
    if (!g_view) return p;
    p.width = header_get(g_view, kOffWidth);
    p.height = header_get(g_view, kOffHeight);
    p.x_pitch = LONG(int32_t(header_get(g_view, kOffXPitch)));
    p.y_pitch = LONG(int32_t(header_get(g_view, kOffYPitch)));
    p.bpp = LONG(header_get(g_view, kOffBpp));
    p.format = header_get(g_view, kOffFormat);
    return p;
}

int gx_is_display_dram_buffer() {
    return g_view && header_get(g_view, kOffDram) ? 1 : 0;
}

} // extern "C"
