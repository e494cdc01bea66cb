// Screen captures (file through the save dialog, one click, clipboard) and AVI video: the Win32
// shell around viewer/skins/capture.h and avi_frame.h. Both take the screen from the frame
// bitmaps under the window's paint lock and copy it out before anything slow (a file, a dialog,
// a compressor) runs, so the session thread is never held up by them.
#include <windows.h>

#include <commdlg.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "imaging/convert.h"
#include "viewer/res/resource_ids.h"
#include "viewer/skins/avi_frame.h"
#include "viewer/skins/capture.h"
#include "viewer/window/device_window_internal_win.h"
#include "viewer/window/skins_win.h"
#include "win/dib.h"
#include "win/text.h"

namespace orv::window {

namespace {

namespace sk = orv::skins;
namespace img = orv::img;

constexpr int kCaptureToFile = 0, kCaptureToClipboard = 1, kCaptureOneClick = 2;

void play(const std::vector<uint8_t>& sound) {
    if (!sound.empty())
        PlaySoundA(reinterpret_cast<LPCSTR>(sound.data()), nullptr,
                   SND_ASYNC | SND_MEMORY | SND_NODEFAULT);
}

// The colour table of a frame bitmap as red, green, blue triples (as the screen is drawn).
void bitmap_colours(HBITMAP bitmap, int entries, uint8_t* rgb) {
    orv::win::MemoryDC dc = orv::win::make_memory_dc();
    if (!dc) return;
    orv::win::SelectScope selected(dc.get(), bitmap);
    RGBQUAD colours[256] = {};
    const UINT n = GetDIBColorTable(dc.get(), 0, UINT(entries), colours);
    for (UINT i = 0; i < n; ++i)
        rgb[3 * i] = colours[i].rgbRed, rgb[3 * i + 1] = colours[i].rgbGreen,
                rgb[3 * i + 2] = colours[i].rgbBlue;
}

// An owned raw copy of the slot's screen picture, taken under the paint lock. `with_copy` runs
// inside the lock on the borrowed picture when given (the AVI frame composes there).
template <typename F>
int take_screen(orv::session::SessionProgram& p, uint32_t slot, F&& with_picture) {
    auto& st = p.sessions[slot];
    const auto& c = p.slots.record(slot);
    std::lock_guard<std::mutex> painting(st.paint_lock);
    if (!st.frames) return img::kBadArgument;
    const auto& f = *st.frames;
    uint8_t palette[256 * 3] = {};
    const bool sixteen = c.bpp == 4 || c.bpp == 2 || (c.bpp == 16 && st.sixteen_colour != 0);
    if (sixteen)
        bitmap_colours(f.sixteen_bitmap.get(), 16, palette);
    else if (c.bpp == 8)
        bitmap_colours(f.main_bitmap.get(), 256, palette);
    sk::ScreenSource source;
    source.width = int(c.width);
    source.height = int(c.height);
    source.bpp = int(c.bpp);
    source.sixteen_colour = st.sixteen_colour != 0;
    source.main_pixels = f.main_pixels;
    source.main_row_bytes =
        c.bpp >= 8 ? int(orv::win::dib_row_bytes(c.width, c.bpp)) : 0; // unused below 8 bits
    source.sixteen_pixels = f.sixteen_pixels;
    source.sixteen_row_bytes = int(orv::win::dib_row_bytes(c.width, 4));
    source.device_palette = palette;
    source.fixed_palette = palette;
    img::ImageHolder picture;
    GdiFlush();
    const int status = sk::screen_picture(source, picture.image);
    if (status != img::kOk) return status;
    return with_picture(picture.image);
}

int copy_screen(orv::session::SessionProgram& p, uint32_t slot, img::ImageRecord& copy) {
    return take_screen(p, slot, [&](const img::ImageRecord& picture) {
        copy = img::ImageRecord{};
        copy.coding = img::kRaw;
        int status = img::transcode(picture, copy, 1);
        if (status == img::kOk && copy.ownership != img::kOwned) status = img::make_owned(copy);
        return status;
    });
}

void capture_failed(DeviceWindow& w, const std::string& path) {
    const std::wstring text = L"The screen could not be saved to " + orv::win::to_wide(path) +
                              L".\nCheck that the folder exists and the disk has room.";
    MessageBoxW(w.hwnd, text.c_str(), L"ORV", MB_OK | MB_ICONSTOP);
}

// The name and format from the save dialog; false when the user cancelled.
bool ask_capture_name(DeviceWindow& w, std::string& name, int& format) {
    char file[256] = {}, title[256] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = w.hwnd;
    ofn.lpstrFilter = sk::capture_filter_list().data();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (!GetSaveFileNameA(&ofn)) return false;
    name = file;
    format = std::clamp<int>(int(ofn.nFilterIndex), sk::kCaptureBmp, sk::kCapturePng);
    return true;
}

std::string recordings_folder(const SkinsProgram& program) {
    return program.program_dir + "RECORDED_DATA";
}

void capture_to_clipboard(DeviceWindow& w) {
    img::ImageHolder copy;
    if (copy_screen(*w.host->session, w.slot, copy.image) != img::kOk) return;
    const std::vector<uint8_t> dib = sk::packed_dib(copy.image);
    if (dib.empty()) return;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, dib.size());
    if (!block) return;
    if (void* bytes = GlobalLock(block)) {
        std::memcpy(bytes, dib.data(), dib.size());
        GlobalUnlock(block);
    }
    HWND owner = w.host->manager ? w.host->manager : w.hwnd;
    bool given = false;
    if (OpenClipboard(owner)) {
        EmptyClipboard();
        given = SetClipboardData(CF_DIB, block) != nullptr;
        CloseClipboard();
    }
    if (!given) GlobalFree(block); // the clipboard owns it only once it took it
}

void capture(DeviceWindow& w, int mode) {
    SkinsProgram* program = w.host->skins.get();
    if (!program) return;
    if (mode == kCaptureToClipboard) {
        play(program->shutter_sound);
        capture_to_clipboard(w);
        return;
    }
    std::string name;
    int format = sk::kCaptureBmp;
    if (mode == kCaptureOneClick) {
        play(program->shutter_sound);
        const std::string folder = recordings_folder(*program);
        CreateDirectoryA(folder.c_str(), nullptr); // a missing folder is made, not a failure
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_s(&utc, &now);
        format = int(std::min(w.prefs().image_format, 3u)) + 1;
        name = sk::one_click_name(folder, utc, format).string();
        if (name.empty()) {
            capture_failed(w, folder);
            return;
        }
    } else if (!ask_capture_name(w, name, format)) {
        return;
    }
    const std::string path = sk::with_capture_extension(name, format).string();
    img::ImageHolder copy;
    int status = copy_screen(*w.host->session, w.slot, copy.image);
    if (status == img::kOk) status = sk::write_capture(copy.image, format, path);
    if (status != img::kOk) capture_failed(w, path);
}

// ---- AVI ----------------------------------------------------------------------------------------

void release_avi(AviRecording& avi) {
    if (avi.compressed) AVIStreamRelease(avi.compressed);
    if (avi.stream) AVIStreamRelease(avi.stream);
    if (avi.file) AVIFileRelease(avi.file);
    avi.compressed = avi.stream = nullptr;
    avi.file = nullptr;
}

// Asks for the file and the compressor and opens both streams. Cancelled or failed: no file is
// left (it is deleted again) and the AVI state stays empty.
bool start_avi(DeviceWindow& w, bool& cancelled) {
    cancelled = false;
    SkinsProgram& program = *w.host->skins;
    HWND owner = w.host->manager ? w.host->manager : w.hwnd;
    char file[256] = {}, title[256] = {};
    const std::string folder = recordings_folder(program);
    static const char kFilter[] = "AVI Files\0*.AVI\0";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    if (!GetSaveFileNameA(&ofn)) {
        cancelled = true;
        return false;
    }
    std::string path = file;
    if (path.size() < 4 || _stricmp(path.c_str() + path.size() - 4, ".avi") != 0) path += ".avi";
    DeleteFileA(path.c_str());

    const auto& c = w.connection();
    auto& avi = program.avi;
    std::lock_guard<std::mutex> hold(avi.lock);
    bool ok = AVIFileOpenA(&avi.file, path.c_str(), OF_WRITE | OF_CREATE, nullptr) == AVIERR_OK;
    if (ok) {
        AVISTREAMINFOA info{};
        info.fccType = streamtypeVIDEO;
        info.dwScale = 1;
        info.dwRate = std::clamp<uint32_t>(w.session().refresh, 1, 18);
        info.dwSuggestedBufferSize = c.width * c.height * 3; // a 24-bit frame
        SetRect(&info.rcFrame, 0, 0, int(c.width), int(c.height));
        ok = AVIFileCreateStreamA(avi.file, &avi.stream, &info) == AVIERR_OK;
    }
    AVICOMPRESSOPTIONS options{};
    LPAVICOMPRESSOPTIONS list[1] = {&options};
    if (ok && !AVISaveOptions(owner, 0, 1, &avi.stream, list)) {
        ok = false;
        cancelled = true;
    }
    if (ok)
        ok = AVIMakeCompressedStream(&avi.compressed, avi.stream, &options, nullptr) == AVIERR_OK;
    // The stream's frames are bottom-up 24-bit rows, as each frame is written.
    orv::win::DibHeader format;
    if (ok)
        ok = orv::win::describe_dib({c.width, c.height, 24, orv::win::RowOrder::bottom_up}, {},
                                    format);
    if (ok) {
        format.header.biSizeImage = DWORD(orv::win::dib_row_bytes(c.width, 24) * c.height);
        ok = AVIStreamSetFormat(avi.compressed, 0, &format.header, sizeof format.header) ==
             AVIERR_OK;
    }
    AVISaveOptionsFree(1, list);
    if (!ok) {
        release_avi(avi);
        DeleteFileA(path.c_str());
        return false;
    }
    avi.slot = w.slot;
    avi.path = path;
    w.session().frame_counter = 0;
    return true;
}

// Closes the AVI; `keep` false deletes what was recorded.
void stop_avi(SkinsProgram& program, bool keep) {
    std::string path;
    {
        std::lock_guard<std::mutex> hold(program.avi.lock);
        release_avi(program.avi);
        path = std::exchange(program.avi.path, std::string());
    }
    if (!keep && !path.empty()) DeleteFileA(path.c_str());
}

bool records_avi(const DeviceWindow& w) {
    const SkinsProgram* program = w.host->skins.get();
    return program && program->avi.active() && program->avi.slot == w.slot;
}

void restore_title(DeviceWindow& w) {
    if (w.skin && !w.skin->title_before_recording.empty())
        SetWindowTextW(w.hwnd, w.skin->title_before_recording.c_str());
}

bool start_recording(DeviceWindow& w) {
    if (w.prefs().recording_method != 1 || !w.host->skins) return false;
    if (w.host->skins->avi.active()) {
        MessageBoxW(w.hwnd, L"Only one AVI file can be recorded at a time", L"Error",
                    MB_OK | MB_ICONSTOP);
        return true;
    }
    bool cancelled = false;
    const bool started = start_avi(w, cancelled);
    // The AVI dialogs belong to the manager window, which comes forward when they close; the
    // user's eyes (and the mouse cursor the video shows) belong on the device window.
    SetForegroundWindow(w.hwnd);
    if (!started) {
        if (cancelled) w.session().mode = orv::session::WindowMode::stopped;
        return true;
    }
    if (!w.skin) w.skin = std::make_unique<SkinView>();
    wchar_t title[512] = {};
    GetWindowTextW(w.hwnd, title, 512);
    w.skin->title_before_recording = title;
    w.session().mode = orv::session::WindowMode::recording;
    const std::wstring recording =
        orv::win::to_wide(w.connection().device_name()) + L" Recording...";
    SetWindowTextW(w.hwnd, recording.c_str());
    UpdateWindow(w.hwnd);
    return true;
}

bool stop_recording(DeviceWindow& w) {
    if (!records_avi(w)) return false;
    w.session().mode = orv::session::WindowMode::stopped;
    stop_avi(*w.host->skins, true);
    restore_title(w);
    return true;
}

} // namespace

bool skins_command(DeviceWindow& w, int id) {
    switch (id) {
    case IDM_TOGGLE_SKIN:
        return skins_skin_command(w, id);
    case IDM_CAPTURE:
        capture(w, int(std::min(w.prefs().capture_target, 2u)));
        return true;
    case IDM_CAPTURE_FILE:
        capture(w, kCaptureToFile);
        return true;
    case IDM_CAPTURE_CLIPBOARD:
        capture(w, kCaptureToClipboard);
        return true;
    case IDM_CAPTURE_ONE_CLICK:
        capture(w, kCaptureOneClick);
        return true;
    case IDM_START_RECORDING:
        return start_recording(w);
    case IDM_STOP:
        return stop_recording(w);
    default:
        return false;
    }
}

void skins_window_closing(DeviceWindow& w) {
    if (!records_avi(w) || w.session().mode != orv::session::WindowMode::recording) return;
    const int answer =
        MessageBoxW(w.hwnd, L"Save the recorded data collected so far?", L"O_RV", MB_YESNO);
    w.session().mode = orv::session::WindowMode::stopped;
    stop_avi(*w.host->skins, answer == IDYES);
}

void skins_window_destroyed(DeviceWindow& w) {
    if (records_avi(w)) stop_avi(*w.host->skins, true);
    skins_unload_on_destroy(w);
}

void write_avi_frame(DeviceWindowHost& host, uint32_t slot) {
    SkinsProgram* program = host.skins.get();
    if (!program || !host.session) return;
    auto& p = *host.session;
    auto& st = p.sessions[slot];
    AviRecording& avi = program->avi;
    std::lock_guard<std::mutex> hold(avi.lock);
    if (!avi.compressed || avi.slot != slot) return;
    const auto& c = p.slots.record(slot);
    const auto& prefs = p.windows[slot];

    // The cursor, when it is shown and over this window's screen, at the device point under it.
    sk::CursorOverlay cursor;
    bool with_cursor = false;
    POINT at{};
    HWND window = st.window;
    if (prefs.show_cursor && window && GetCursorPos(&at) && WindowFromPoint(at) == window &&
        ScreenToClient(window, &at)) {
        const client::ViewGeometry g{int(c.width),
                                     int(c.height),
                                     int(prefs.scale),
                                     prefs.rotation,
                                     int(prefs.toolbar_height),
                                     prefs.skin_x,
                                     prefs.skin_y};
        const client::DevicePoint d = client::map_to_device(g, at.x, at.y);
        const auto& picture = program->cursors[(GetAsyncKeyState(VK_LBUTTON) & 0x8000) ? 1 : 0];
        if (d.x >= 0 && d.y >= 0 && d.x < int(c.width) && d.y < int(c.height) && !picture.empty()) {
            cursor.x = d.x, cursor.y = d.y;
            cursor.pixels = picture.data();
            with_cursor = true;
        }
    }
    img::ImageHolder frame;
    const int status = take_screen(p, slot, [&](const img::ImageRecord& picture) {
        return sk::compose_avi_frame(picture, with_cursor ? &cursor : nullptr, frame.image);
    });
    if (status != img::kOk) return;
    const uint32_t counter = st.frame_counter;
    AVIStreamWrite(avi.compressed, LONG(counter > 0 ? counter - 1 : 0), 1, frame.image.pixels,
                   LONG(frame.image.data_size), AVIIF_KEYFRAME, nullptr, nullptr);
}

} // namespace orv::window
