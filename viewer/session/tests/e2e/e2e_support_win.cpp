// Shared helpers of the viewer's end-to-end tests (see e2e_support_win.h).
#include "viewer/session/tests/e2e/e2e_support_win.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "link/bytes.h"

namespace orv::session::e2e {

std::string env(const char* name, const char* fallback) {
    char v[1024];
    const DWORD n = GetEnvironmentVariableA(name, v, sizeof v);
    return n && n < sizeof v ? std::string(v, n) : std::string(fallback);
}

std::wstring widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

std::string dos_path(std::string unix_path) {
    std::replace(unix_path.begin(), unix_path.end(), '/', '\\');
    return "Z:" + unix_path;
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
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The handle of a Linux program may be signalled early: the complete file is what counts.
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

int g_step = 0;
bool g_stripes = false;
std::vector<WPARAM> g_keys;

namespace {

const COLORREF kColours[] = {RGB(255, 0, 0),    RGB(0, 128, 0),   RGB(0, 0, 255),
                             RGB(255, 255, 0),  RGB(0, 255, 255), RGB(128, 0, 128),
                             RGB(255, 255, 255)};

void fill(HDC dc, const RECT& r, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void paint(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT client;
    GetClientRect(w, &client);
    if (g_stripes) fill(dc, client, RGB(96, 96, 96));
    for (int band = 0; band < 6; ++band)
        fill(dc, RECT{0, band * 30, 360, band * 30 + 30}, kColours[(band + g_step) % 7]);
    RECT box{20 + g_step * 37, 40, 80 + g_step * 37, 120};
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (g_stripes) {
        for (int x = 0; x < client.right; x += 5)
            fill(dc, RECT{x, 0, x + 5, 12}, kColours[(x / 5 * 3 + g_step) % 7]);
    }
    EndPaint(w, &ps);
}

} // namespace

LRESULT CALLBACK animator_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        paint(w);
        return 0;
    }
    if (m == WM_KEYDOWN) g_keys.push_back(wp);
    return DefWindowProcW(w, m, wp, lp);
}

namespace {

const wchar_t* animator_class() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = animator_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ORVE2EANIMATOR";
        registered = RegisterClassW(&wc) != 0;
    }
    return L"ORVE2EANIMATOR";
}

} // namespace

HWND create_animator(int x, int y, int w, int h) {
    return CreateWindowExW(WS_EX_TOPMOST, animator_class(), L"", WS_POPUP | WS_VISIBLE, x, y, w, h,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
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

void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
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

bool DeviceSession::connect(LinkKind kind, uint32_t port) {
    Link& link = p_.links[slot_];
    const bool lan = kind == LinkKind::lan;
    for (int attempt = 0; attempt < 60; ++attempt, Sleep(500)) {
        link.close();
        if (!link.open(kind, port, lan ? ipv4(127, 0, 0, 1) : 0, p_.activesync)) continue;
        if (lan && !link.connect()) continue;
        link.set_counters(&p_.slots.record(slot_).counters);
        link.set_window(window_);
        p_.windows[slot_].window = window_;
        if (handshake(p_, slot_, nullptr)) return true;
    }
    return false;
}

bool DeviceSession::start() {
    p_.windows[slot_].refresh = 18;
    started_ = start_session(p_, slot_);
    return started_;
}

size_t count_mismatches(ViewWindowRecord& win, Shown which, int w, int h, int bits,
                        const std::function<uint32_t(int x, int y)>& want) {
    std::lock_guard<std::mutex> painting(win.paint_lock);
    if (!win.frames) return size_t(w) * h;
    const FrameStore& f = *win.frames;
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
