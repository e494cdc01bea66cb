// The shared helpers of the viewer's end-to-end programs.
#include "viewer/session/tests/e2e/e2e_support_win.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "client/turned_frames.h"
#include "link/bytes.h"

namespace orv::session::e2e {

std::wstring widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

namespace {

std::string dos_path(std::string unix_path) {
    std::replace(unix_path.begin(), unix_path.end(), '/', '\\');
    return "Z:" + unix_path;
}

} // namespace

std::string env(const char* name, const char* fallback) {
    char v[1024];
    const DWORD n = GetEnvironmentVariableA(name, v, sizeof v);
    return n && n < sizeof v ? std::string(v, n) : std::string(fallback);
}

std::optional<Grab> grab_display() {
    static int serial = 0;
    const std::string out =
        env("ORV_UNIX_TMP", "/tmp") + "/viewer-grab-" + std::to_string(++serial);
    std::wstring cl = L"python3 " + widen(env("ORV_XGETIMAGE")) + L" " +
                      widen(env("ORV_DEVICE_DISPLAY")) + L" " + widen(out);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(widen(dos_path(env("ORV_PYTHON", "/usr/bin/python3"))).c_str(), cl.data(),
                        nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return std::nullopt;
    // Wine starts a Linux program without a Win32 process: a null process handle and an
    // uninitialised thread handle, a stale value that can name one of this process's own
    // handles. Only a real process's handles are closed; the complete file is what counts.
    if (pi.hProcess) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    const std::string dos = dos_path(out);
    for (int i = 0; i < 300; ++i) {
        Sleep(20);
        std::ifstream f(dos, std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)),
                               std::istreambuf_iterator<char>());
        if (b.size() < 20 || std::memcmp(b.data(), "XIMG", 4) != 0) continue;
        Grab g{orv::link::get_u32(&b[4]),
               orv::link::get_u32(&b[8]),
               orv::link::get_u32(&b[12]),
               {},
               {}};
        const size_t n = size_t(g.width) * g.height * g.bpp / 8;
        if (b.size() < 20 + n) continue;
        g.rows.assign(b.begin() + 20, b.begin() + 20 + long(n));
        g.colormap.assign(b.begin() + 20 + long(n), b.end());
        if (g.bpp <= 8 && g.colormap.size() < (size_t(3) << g.bpp)) continue;
        f.close();
        DeleteFileA(dos.c_str());
        return g;
    }
    return std::nullopt;
}

void paint_animation(HDC dc, int step) {
    const COLORREF colours[] = {RGB(255, 0, 0),    RGB(0, 128, 0),   RGB(0, 0, 255),
                                RGB(255, 255, 0),  RGB(0, 255, 255), RGB(128, 0, 128),
                                RGB(255, 255, 255)};
    for (int band = 0; band < 6; ++band) {
        RECT r{0, band * 30, 360, band * 30 + 30};
        HBRUSH b = CreateSolidBrush(colours[(band + step) % 7]);
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    RECT box{20 + step % 8 * 37, 40, 80 + step % 8 * 37, 120};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

std::optional<size_t> bitmap_mismatches(SessionProgram& p, uint32_t slot) {
    auto g = grab_display();
    if (!g) return std::nullopt;
    const client::ConnectionRecord& r = p.slots.record(slot);
    SessionState& win = p.sessions[slot];
    if (g->width != r.width || g->height != r.height || g->bpp != r.bpp)
        return g->width * g->height;
    std::lock_guard<std::mutex> painting(win.paint_lock);
    const size_t row = size_t(r.width) * r.bpp / 8,
                 stride = orv::client::dib_row_bytes(int(r.width), int(r.bpp));
    size_t differ = 0;
    std::array<int16_t, 256> to_x, to_index;
    to_x.fill(-1), to_index.fill(-1);
    for (uint32_t y = 0; y < r.height; ++y) {
        const uint8_t* a = win.frames->main_pixels + y * stride;
        const uint8_t* b = g->rows.data() + y * row;
        if (r.bpp == 16) {
            for (size_t i = 0; i < row; i += 2)
                differ += std::memcmp(a + i, b + i, 2) != 0;
            continue;
        }
        // 8 bits: Wine shows its windows through a colour map of its own, so X's pixel values
        // are the device's palette indices under another numbering. The pictures must agree up to
        // that renumbering: every index stands for one X value and every X value for one index.
        for (size_t x = 0; x < row; ++x) {
            int16_t& fwd = to_x[a[x]];
            int16_t& back = to_index[b[x]];
            if (fwd < 0) fwd = b[x];
            if (back < 0) back = a[x];
            differ += fwd != b[x] || back != a[x];
        }
    }
    return differ;
}

namespace {

int g_step = 0;

void fill(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// GWLP_USERDATA holds 1 for an animator with stripes.
LRESULT CALLBACK animator_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m != WM_PAINT) return DefWindowProcW(w, m, wp, lp);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    const bool stripes = GetWindowLongPtrW(w, GWLP_USERDATA) == 1;
    RECT client;
    GetClientRect(w, &client);
    if (stripes) fill(dc, client, RGB(96, 96, 96));
    paint_animation(dc, g_step);
    if (stripes) {
        const COLORREF colours[] = {RGB(255, 0, 0),    RGB(0, 128, 0),   RGB(0, 0, 255),
                                    RGB(255, 255, 0),  RGB(0, 255, 255), RGB(128, 0, 128),
                                    RGB(255, 255, 255)};
        for (int x = 0; x < client.right; x += 5)
            fill(dc, RECT{x, 0, x + 5, 12}, colours[(x / 5 * 3 + g_step) % 7]);
    }
    EndPaint(w, &ps);
    return 0;
}

const wchar_t* animator_class() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = animator_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ORVE2ESCREENS";
        registered = RegisterClassW(&wc) != 0;
    }
    return L"ORVE2ESCREENS";
}

} // namespace

HWND create_animator(int x, int y, int w, int h, bool stripes) {
    // The first paint is dispatched by a later pump, after the stripes flag is set.
    HWND a = CreateWindowExW(WS_EX_TOPMOST, animator_class(), L"", WS_POPUP | WS_VISIBLE, x, y, w,
                             h, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (a) SetWindowLongPtrW(a, GWLP_USERDATA, stripes ? 1 : 0);
    return a;
}

HWND create_sink() {
    return CreateWindowW(animator_class(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void show_step(HWND animator, int step) {
    g_step = step;
    InvalidateRect(animator, nullptr, FALSE);
    UpdateWindow(animator);
    pump();
}

DeviceSession::DeviceSession(SessionProgram& p, HWND window) : p_(p), window_(window) {
    slot_ = *p_.slots.reserve();
}

DeviceSession::~DeviceSession() {
    if (started_) stop_session(p_, slot_);
    p_.links[slot_].send_command(0x7A); // DISCONNECT
    free_frame_bitmaps(p_, slot_);
    p_.links[slot_].close();
}

bool DeviceSession::connect(client::LinkKind kind, uint32_t port) {
    Link& link = p_.links[slot_];
    const bool lan = kind == client::LinkKind::lan;
    for (int attempt = 0; attempt < 60; ++attempt, Sleep(500)) {
        link.close();
        if (!link.open(kind, port, lan ? ipv4(127, 0, 0, 1) : 0, p_.activesync)) continue;
        if (lan && !link.connect()) continue;
        link.set_counters(&p_.slots.record(slot_).counters);
        link.set_window(window_);
        p_.sessions[slot_].window = window_;
        if (handshake(p_, slot_, nullptr)) return true;
    }
    return false;
}

bool DeviceSession::start() {
    p_.sessions[slot_].refresh = 18;
    started_ = start_session(p_, slot_);
    return started_;
}

size_t count_mismatches(SessionState& win, Shown which, int w, int h, int bits,
                        const std::function<uint32_t(int x, int y)>& want) {
    std::lock_guard<std::mutex> painting(win.paint_lock);
    if (!win.frames) return size_t(w) * h;
    const FrameBitmaps& f = *win.frames;
    const uint8_t* base = which == Shown::main      ? f.main_pixels
                          : which == Shown::sixteen ? f.sixteen_pixels
                                                    : f.alt_pixels;
    if (!base) return size_t(w) * h;
    const size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
    size_t differ = 0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = base + size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            uint32_t got = bits == 16  ? uint32_t(row[2 * x] | row[2 * x + 1] << 8)
                           : bits == 8 ? row[x]
                                       : uint32_t(row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
            differ += got != want(x, y);
        }
    }
    return differ;
}

} // namespace orv::session::e2e
