// A device window's skin: SKINS.INI through the profile functions, loading and unloading, the
// screen's place in the picture, painting the turned picture, the hotspots' keys, click sound and
// hover tip.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstring>

#include "imaging/scale.h"
#include "viewer/res/resource_ids.h"
#include "viewer/skins/avi_frame.h"
#include "viewer/window/device_window_internal_win.h"
#include "viewer/window/skins_win.h"
#include "win/dib.h"
#include "win/text.h"

namespace orv::window {

namespace {

using orv::skins::Size;

// SKINS.INI as the Windows profile functions read it.
class ProfileIni : public orv::skins::IniSource {
  public:
    explicit ProfileIni(std::string path) : path_(std::move(path)) {}
    std::string get_string(std::string_view section, std::string_view key,
                           std::string_view fallback, size_t capacity) const override {
        if (capacity == 0) return {};
        std::vector<char> text(capacity, '\0');
        const std::string s(section), k(key), f(fallback);
        const DWORD n = GetPrivateProfileStringA(s.c_str(), k.c_str(), f.c_str(), text.data(),
                                                 DWORD(capacity), path_.c_str());
        return std::string(text.data(), std::min<size_t>(n, capacity - 1));
    }
    int get_int(std::string_view section, std::string_view key, int fallback) const override {
        const std::string s(section), k(key);
        return int(GetPrivateProfileIntA(s.c_str(), k.c_str(), fallback, path_.c_str()));
    }

  private:
    std::string path_;
};

ProfileIni skins_ini(const SkinsProgram& program) {
    return ProfileIni(program.program_dir + orv::skins::kSkinsFile);
}

// 12 x 20 blue, green, red pixels of a cursor bitmap resource; near-pure green becomes exactly
// pure green so a 16-bit resource keeps its transparent colour.
std::vector<uint8_t> cursor_pixels(HINSTANCE instance, const wchar_t* name) {
    orv::win::Bitmap b(
        static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!b) return {};
    constexpr int w = orv::skins::kCursorWidth, h = orv::skins::kCursorHeight;
    orv::win::DibHeader info;
    if (!orv::win::describe_dib({uint32_t(w), uint32_t(h), 24}, {}, info)) return {};
    const size_t stride = orv::win::dib_row_bytes(w, 24);
    std::vector<uint8_t> rows(stride * h);
    orv::win::MemoryDC dc = orv::win::make_memory_dc();
    if (!dc || GetDIBits(dc.get(), b.get(), 0, h, rows.data(), reinterpret_cast<BITMAPINFO*>(&info),
                         DIB_RGB_COLORS) != h)
        return {};
    std::vector<uint8_t> out(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        std::memcpy(&out[size_t(y) * w * 3], &rows[size_t(y) * stride], size_t(w) * 3);
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &out[(size_t(y) * w + x) * 3];
            if (p[0] < 8 && p[1] >= 248 && p[2] < 8) p[0] = 0, p[1] = 255, p[2] = 0;
        }
    }
    return out;
}

bool in_flip(const DeviceWindow& w) {
    return w.session().flip != 0 && w.connection().alt_bpp != 0;
}

Size shown_screen(const DeviceWindow& w) {
    const auto& c = w.connection();
    return in_flip(w) ? Size{int(c.alt_width), int(c.alt_height)}
                      : Size{int(c.width), int(c.height)};
}

orv::skins::ClientView client_view(const DeviceWindow& w) {
    return {std::clamp<int>(int(w.prefs().scale), 1, 4), w.prefs().rotation,
            w.prefs().toolbar_height};
}

bool skin_shown(const DeviceWindow& w) {
    return w.skin && w.skin->loaded.shown();
}

void unload_skin(DeviceWindow& w) {
    if (!skin_shown(w)) return;
    w.skin->loaded.unload();
    w.skin->turned = orv::win::Bitmap();
    w.skin->turned_pixels = nullptr;
    w.skin->tip_shown = false;
    w.prefs().skin_x = 0;
    w.prefs().skin_y = 0;
    if (w.host->skins) w.host->skins->hotspots.clear();
}

bool load_window_skin(DeviceWindow& w) {
    SkinsProgram* program = w.host->skins.get();
    if (!program) return false;
    if (!w.skin) w.skin = std::make_unique<SkinView>();
    const ProfileIni ini = skins_ini(*program);
    const int status = orv::skins::load_skin(ini, program->program_dir, int(w.prefs().skin_number),
                                             w.skin->loaded, program->hotspots);
    if (status != orv::img::kOk || !w.skin->loaded.shown()) {
        w.skin->loaded.unload();
        MessageBoxW(nullptr, L"Error loading skin bitmaps", L"ORV", MB_OK | MB_ICONSTOP);
        return false;
    }
    place_skin(w);
    return true;
}

void toggle_skin(DeviceWindow& w) {
    const bool before = skin_shown(w);
    if (!before && w.prefs().skin_number != 0)
        load_window_skin(w);
    else if (before)
        unload_skin(w);
    if (skin_shown(w) != before)
        PostMessageW(w.hwnd, WM_COMMAND, IDM_FIT, 0);
    else
        MessageBeep(0);
}

// The picture for the window's state, turned by its rotation into a top-down DIB section of the
// picture's depth; made again only when the rotation, flip state or picture changed.
bool turn_skin(DeviceWindow& w, HDC dc) {
    SkinView& v = *w.skin;
    const bool flip = in_flip(w) && v.loaded.alt.pixels;
    const orv::img::ImageRecord& pic = flip ? v.loaded.alt : v.loaded.main;
    const uint32_t rotation = w.prefs().rotation;
    const bool swap = rotation == 90 || rotation == 270;
    const int ow = swap ? pic.height : pic.width, oh = swap ? pic.width : pic.height;
    if (v.turned && v.turned_rotation == rotation && v.turned_flip == flip &&
        v.turned_width == ow && v.turned_height == oh && v.turned_depth == pic.depth)
        return true;
    v.turned = orv::win::Bitmap();
    orv::win::DibSection section = orv::win::make_dib_section(
        {uint32_t(ow), uint32_t(oh), uint32_t(pic.depth), orv::win::RowOrder::top_down}, {}, dc);
    if (!section) return false;
    orv::img::ScaleRequest q;
    q.target_width = ow;
    q.target_height = oh;
    q.target_row_bytes = int32_t(section.row_bytes);
    q.rotation = int32_t(rotation);
    q.target_pixels = section.pixels;
    if (orv::img::scale(pic, q, 1) != orv::img::kOk) return false;
    v.turned_pixels = section.pixels;
    v.turned = std::move(section.bitmap);
    v.turned_width = ow, v.turned_height = oh, v.turned_depth = pic.depth;
    v.turned_rotation = rotation, v.turned_flip = flip;
    return true;
}

} // namespace

std::shared_ptr<SkinsProgram> make_skins_program(HINSTANCE instance, const std::string& program_dir,
                                                 std::vector<uint8_t> click_sound,
                                                 std::vector<uint8_t> shutter_sound) {
    auto program = std::make_shared<SkinsProgram>();
    program->program_dir = program_dir;
    program->skin_names = orv::skins::list_skins(skins_ini(*program));
    program->click_sound = std::move(click_sound);
    program->shutter_sound = std::move(shutter_sound);
    program->cursors[0] = cursor_pixels(instance, L"CURSOR");
    program->cursors[1] = cursor_pixels(instance, L"CURSOR1");
    return program;
}

bool window_shows_skin(HWND device_window) {
    const auto* w =
        reinterpret_cast<const DeviceWindow*>(GetWindowLongPtrW(device_window, GWLP_USERDATA));
    return w && skin_shown(*w);
}

void place_skin(DeviceWindow& w) {
    if (!skin_shown(w)) {
        w.prefs().skin_x = 0, w.prefs().skin_y = 0;
        return;
    }
    const orv::skins::Point p = orv::skins::place_skin_screen(
        w.skin->loaded.geometry(), shown_screen(w), w.prefs().rotation, in_flip(w));
    w.prefs().skin_x = p.x;
    w.prefs().skin_y = p.y;
}

bool skin_client_size(const DeviceWindow& w, client::ClientSize& out) {
    if (!skin_shown(w)) return false;
    const Size s = orv::skins::fit_with_skin(w.skin->loaded.geometry(), in_flip(w),
                                             std::clamp<int>(int(w.prefs().scale), 1, 4),
                                             w.prefs().rotation, w.prefs().toolbar_height);
    out = client::ClientSize{s.width, s.height};
    return true;
}

bool paint_skin(DeviceWindow& w, HDC dc, const RECT& invalid) {
    if (!skin_shown(w)) return false;
    const int s = std::clamp<int>(int(w.prefs().scale), 1, 4);
    const int t = w.prefs().toolbar_height;
    const int ox = w.prefs().skin_x, oy = w.prefs().skin_y;
    const bool swap = w.prefs().rotation == 90 || w.prefs().rotation == 270;
    const Size screen = shown_screen(w);
    const int sw = swap ? screen.height : screen.width, sh = swap ? screen.width : screen.height;
    // A frame update inside the screen area needs the screen only.
    if (invalid.left >= ox * s && invalid.top >= t + oy * s && invalid.right <= (sw + ox) * s &&
        invalid.bottom <= t + (sh + oy) * s && !w.skin->tip_shown)
        return true;
    orv::win::MemoryDC memory = orv::win::make_memory_dc(dc);
    if (!memory || !turn_skin(w, memory.get())) return true;
    orv::win::SelectScope selected(memory.get(), w.skin->turned.get());
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, t, w.skin->turned_width * s, w.skin->turned_height * s, memory.get(), 0, 0,
               w.skin->turned_width, w.skin->turned_height, SRCCOPY);
    return true;
}

bool press_skin_hotspot(DeviceWindow& w, UINT msg, int x, int y) {
    if (!w.skin) return false;
    if (msg == WM_LBUTTONUP || msg == WM_RBUTTONUP) {
        if (w.skin->swallow_up != msg) return false;
        w.skin->swallow_up = 0;
        return true;
    }
    if (msg != WM_LBUTTONDOWN && msg != WM_RBUTTONDOWN) return false;
    if (!skin_shown(w) || !w.host->skins) return false;
    SkinsProgram& program = *w.host->skins;
    const Size main{w.skin->loaded.main.width, w.skin->loaded.main.height};
    const orv::skins::HotspotPress press =
        orv::skins::press_hotspots(program.hotspots, client_view(w), main, x, y);
    if (press.count == 0) return false;
    w.skin->swallow_up = msg == WM_LBUTTONDOWN ? WM_LBUTTONUP : WM_RBUTTONUP;
    for (int i = 0; i < press.count; ++i)
        if (!program.click_sound.empty())
            PlaySoundA(reinterpret_cast<LPCSTR>(program.click_sound.data()), nullptr,
                       SND_ASYNC | SND_MEMORY | SND_NODEFAULT);
    for (int i = 0; i < press.windows_key_posts; ++i)
        PostMessageW(w.hwnd, WM_KEYDOWN, orv::skins::kWindowsKey, 1);
    for (const orv::link::InputEvent& e : orv::skins::press_events(press))
        send_or_queue(w, e);
    return true;
}

void hide_hotspot_tip(DeviceWindow& w) {
    if (!w.skin || !w.skin->tip_shown) return;
    w.skin->tip_shown = false;
    InvalidateRect(w.hwnd, &w.skin->tip_box, FALSE);
}

void hotspot_hover_tick(DeviceWindow& w) {
    if (++w.host->hover_counter != 5 || !skin_shown(w) || !w.host->skins) return;
    POINT p{};
    if (!GetCursorPos(&p) || WindowFromPoint(p) != w.hwnd || !ScreenToClient(w.hwnd, &p)) return;
    const SkinsProgram& program = *w.host->skins;
    const Size main{w.skin->loaded.main.width, w.skin->loaded.main.height};
    const int i = orv::skins::hotspot_at(program.hotspots, client_view(w), main, p.x, p.y);
    const char* tip = program.hotspots.tip(i);
    if (i < 0 || !tip[0]) return;
    // The box: the text plus 6 pixels, its left at the cursor and its top 22 pixels above it,
    // moved left to stay inside the client area.
    SkinView& v = *w.skin;
    v.tip_text = orv::win::to_wide(tip);
    orv::win::WindowDC dc(w.hwnd);
    SIZE extent{};
    GetTextExtentPoint32W(dc.get(), v.tip_text.c_str(), int(v.tip_text.size()), &extent);
    RECT client{};
    GetClientRect(w.hwnd, &client);
    RECT box{p.x, p.y - 22, p.x + extent.cx + 6, p.y - 22 + extent.cy + 6};
    if (box.right > client.right) OffsetRect(&box, client.right - box.right, 0);
    v.tip_box = box;
    v.tip_shown = true;
    InvalidateRect(w.hwnd, &box, FALSE);
}

void paint_hotspot_tip(DeviceWindow& w, HDC dc) {
    if (!w.skin || !w.skin->tip_shown) return;
    const SkinView& v = *w.skin;
    SetBkColor(dc, RGB(255, 255, 0));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    orv::win::Brush brush(yellow);
    FillRect(dc, &v.tip_box, brush.get());
    RECT text = v.tip_box;
    text.left += 2, text.top += 2;
    ExtTextOutW(dc, text.left, text.top, ETO_CLIPPED, &v.tip_box, v.tip_text.c_str(),
                UINT(v.tip_text.size()), nullptr);
    orv::win::SelectScope pen(dc, GetStockObject(BLACK_PEN));
    orv::win::SelectScope hollow(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, v.tip_box.left, v.tip_box.top, v.tip_box.right, v.tip_box.bottom);
}

bool skins_skin_command(DeviceWindow& w, int id) {
    if (id != IDM_TOGGLE_SKIN) return false;
    toggle_skin(w);
    return true;
}

void skins_unload_on_destroy(DeviceWindow& w) {
    unload_skin(w);
    w.skin.reset();
}

} // namespace orv::window
