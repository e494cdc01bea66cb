// End-to-end frame benchmark against the real orv_serve on a device display that orv_scene
// animates: frames per second, changed-region updates per second, bytes per frame and the
// server's processor time per frame (capture and encode; GetProcessTimes over all its threads),
// for GETFRAME and GETFRAME4; and, for comparison, what one full-screen copy into a 16-bit DIB
// section costs here. usage: orv_serve_bench.exe SECONDS R|S|copy (GETFRAME, GETFRAME4, the copy).
// Under Wine another process's GetProcessTimes is not reliable, so run_bench.sh also reads the
// server's and the X server's processor time from /proc around each run.
#include "link/commands.h"
#include "link/frame_codec.h"
#include "link/packet.h"

#include <winsock2.h>
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

SOCKET connect_server() {
    WSADATA w;
    WSAStartup(MAKEWORD(2, 2), &w);
    for (int i = 0; i < 100; ++i) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(orv::link::kDevicePort);
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            BOOL on = TRUE;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
            return s;
        }
        closesocket(s);
        Sleep(100);
    }
    return INVALID_SOCKET;
}

bool read_all(SOCKET s, uint8_t* p, size_t n) {
    while (n) {
        int k = recv(s, reinterpret_cast<char*>(p), int(n), 0);
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool request(SOCKET s, uint8_t code) {
    uint8_t b[4];
    orv::link::put_command_packet(b, code);
    return send(s, reinterpret_cast<const char*>(b), 4, 0) == 4;
}

HANDLE server_process() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    DWORD pid = 0;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
        if (_wcsicmp(pe.szExeFile, L"orv_serve.exe") == 0) pid = pe.th32ProcessID;
    CloseHandle(snap);
    return pid ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr;
}

double cpu_ms(HANDLE p) {
    FILETIME c, e, k, u;
    if (!GetProcessTimes(p, &c, &e, &k, &u)) return 0;
    auto v = [](FILETIME f) {
        return double((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime) / 10000.0;
    };
    return v(k) + v(u);
}

double now_ms() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(f.QuadPart);
}

void run(SOCKET s, HANDLE server, uint8_t code, const char* name, double seconds) {
    std::vector<uint8_t> buf(4 * 1024 * 1024);
    auto frame = [&](size_t* bytes, bool* changed) {
        if (!request(s, code) || !read_all(s, buf.data(), 20)) return false;
        orv::link::FrameHeader h = orv::link::decode_frame_header(buf.data());
        if (h.data_length > buf.size() - 20 || !read_all(s, buf.data() + 20, h.data_length))
            return false;
        *bytes = 20 + h.data_length;
        *changed = h.data_length != 0;
        return true;
    };
    size_t bytes = 0;
    bool changed = false;
    for (int i = 0; i < 30; ++i)
        frame(&bytes, &changed); // warm up
    size_t frames = 0, updates = 0, total = 0, update_bytes = 0;
    double cpu0 = cpu_ms(server), t0 = now_ms();
    while (now_ms() - t0 < seconds * 1000) {
        if (!frame(&bytes, &changed)) break;
        ++frames;
        total += bytes;
        if (changed) {
            ++updates;
            update_bytes += bytes;
        }
    }
    double t = (now_ms() - t0) / 1000, cpu = cpu_ms(server) - cpu0;
    std::printf("%-9s frames/s %6.1f  updates/s %6.1f  bytes/frame %8.0f  bytes/update %8.0f  "
                "server cpu ms/frame %6.2f\n",
                name, frames / t, updates / t, frames ? double(total) / frames : 0,
                updates ? double(update_bytes) / updates : 0, frames ? cpu / frames : 0);
}

void screen_copy_cost() {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } bi{};
    bi.h.biSize = sizeof bi.h;
    bi.h.biWidth = w;
    bi.h.biHeight = -h;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 16;
    bi.h.biCompression = BI_BITFIELDS;
    bi.masks[0] = 0xF800;
    bi.masks[1] = 0x07E0;
    bi.masks[2] = 0x001F;
    HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS,
                                   &bits, nullptr, 0);
    SelectObject(mem, dib);
    for (int rows : {h, h / 3}) {
        double t0 = now_ms();
        const int n = 100;
        for (int i = 0; i < n; ++i) {
            BitBlt(mem, 0, 0, w, rows, screen, 0, 0, SRCCOPY);
            GdiFlush();
        }
        std::printf("screen copy of %dx%d into a 16-bit DIB section: %.2f ms\n", w, rows,
                    (now_ms() - t0) / n);
    }
    DeleteDC(mem);
    DeleteObject(dib);
    ReleaseDC(nullptr, screen);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    char mode = argc > 2 ? argv[2][0] : 'R';
    if (mode == 'c') {
        screen_copy_cost();
        return 0;
    }
    SOCKET s = connect_server();
    HANDLE server = server_process();
    if (s == INVALID_SOCKET || !server) {
        std::printf("no server\n");
        return 1;
    }
    uint8_t b[4];
    request(s, orv::link::kHello);
    read_all(s, b, 4);
    request(s, orv::link::kResync);
    read_all(s, b, 4);
    if (mode == 'S')
        run(s, server, orv::link::kGetFrame4, "GETFRAME4", seconds);
    else
        run(s, server, orv::link::kGetFrame, "GETFRAME", seconds);
    request(s, orv::link::kDisconnect);
    closesocket(s);
    return 0;
}
