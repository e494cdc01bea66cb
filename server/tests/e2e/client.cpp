// The protocol test client's toolkit (see client.h).
#include "client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace orv::e2e {

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::wstring widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// ---- TCP ----

TcpLink::TcpLink(uint16_t port, const char* host) {
    static bool started = [] {
        WSADATA w;
        return WSAStartup(MAKEWORD(2, 2), &w) == 0;
    }();
    (void)started;
    s_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(host);
    if (connect(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closesocket(s_);
        s_ = INVALID_SOCKET;
    }
}

TcpLink::~TcpLink() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
}

bool TcpLink::write(const void* data, size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        int r = send(s_, p, int(std::min<size_t>(n, 65536)), 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

size_t TcpLink::read(void* data, size_t n, DWORD timeout_ms) {
    auto* p = static_cast<char*>(data);
    size_t got = 0;
    DWORD start = GetTickCount();
    while (got < n) {
        DWORD spent = GetTickCount() - start;
        if (spent >= timeout_ms) break;
        fd_set r;
        FD_ZERO(&r);
        FD_SET(s_, &r);
        timeval tv{long((timeout_ms - spent) / 1000), long(((timeout_ms - spent) % 1000) * 1000)};
        if (select(0, &r, nullptr, nullptr, &tv) <= 0) break;
        int k = recv(s_, p + got, int(n - got), 0);
        if (k <= 0) break;
        got += size_t(k);
    }
    return got;
}

bool TcpLink::closed_by_peer(DWORD timeout_ms) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s_, &r);
    timeval tv{long(timeout_ms / 1000), long((timeout_ms % 1000) * 1000)};
    if (select(0, &r, nullptr, nullptr, &tv) <= 0) return false;
    char c;
    return recv(s_, &c, 1, 0) <= 0;
}

// ---- COM ----

ComLink::ComLink(const wchar_t* path) {
    h_ = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h_, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    SetCommState(h_, &dcb);
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 100;
    t.ReadTotalTimeoutConstant = 100;
    SetCommTimeouts(h_, &t);
}

ComLink::~ComLink() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
}

bool ComLink::write(const void* data, size_t n) {
    DWORD done = 0;
    return WriteFile(h_, data, DWORD(n), &done, nullptr) && done == n;
}

size_t ComLink::read(void* data, size_t n, DWORD timeout_ms) {
    auto* p = static_cast<uint8_t*>(data);
    size_t got = 0;
    DWORD start = GetTickCount();
    while (got < n && GetTickCount() - start < timeout_ms) {
        DWORD k = 0;
        if (!ReadFile(h_, p + got, DWORD(n - got), &k, nullptr)) break;
        got += k;
    }
    return got;
}

// ---- pictures ----

void Reference::reset(link::FrameKind k, unsigned w, unsigned h) {
    kind = k;
    width = w;
    height = h;
    pixels.assign(link::frame_row_bytes(k, w) * h, 0);
}

uint16_t Reference::pixel16(unsigned x, unsigned y) const {
    size_t at = y * link::frame_row_bytes(kind, width) + x * 2;
    return uint16_t(pixels[at] | pixels[at + 1] << 8);
}

uint8_t Reference::index(unsigned x, unsigned y) const {
    const uint8_t* row = pixels.data() + y * link::frame_row_bytes(kind, width);
    unsigned bpp = link::frame_bits_per_pixel(kind);
    if (bpp == 8) return row[x];
    unsigned per_byte = 8 / bpp, shift = 8 - bpp * (x % per_byte + 1);
    return uint8_t((row[x / per_byte] >> shift) & ((1u << bpp) - 1));
}

link::FrameKind frame_kind(uint32_t bpp, uint8_t code) {
    if (code == link::kGetAltFrame || code == link::kGetAltFrame2)
        return link::FrameKind::alternate;
    if (code == link::kGetFrame4)
        return bpp == 4 ? link::FrameKind::index4 : link::FrameKind::irgb4;
    switch (bpp) {
    case 2:
        return link::FrameKind::index2;
    case 4:
        return link::FrameKind::index4;
    case 8:
        return link::FrameKind::index8;
    default:
        return link::FrameKind::rgb16;
    }
}

// ---- requests ----

bool Client::send(uint8_t code, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> b(4);
    link::put_command_packet(b.data(), code);
    b.insert(b.end(), payload.begin(), payload.end());
    return link_.write(b.data(), b.size());
}

uint8_t Client::read_packet(DWORD timeout_ms) {
    uint8_t b[4];
    if (link_.read(b, 4, timeout_ms) != 4) return 0;
    return link::packet_code(b);
}

std::optional<std::vector<uint8_t>> Client::read_bytes(size_t n, DWORD timeout_ms) {
    std::vector<uint8_t> b(n);
    if (link_.read(b.data(), n, timeout_ms) != n) return std::nullopt;
    return b;
}

std::optional<uint32_t> Client::read_u32(DWORD timeout_ms) {
    auto b = read_bytes(4, timeout_ms);
    if (!b) return std::nullopt;
    return link::get_u32(b->data());
}

bool Client::silent(DWORD timeout_ms) {
    uint8_t c;
    return link_.read(&c, 1, timeout_ms) == 0;
}

bool Client::hello() {
    return send(link::kHello) && read_packet() == link::kAck;
}

std::optional<link::DeviceInfoBlock> Client::device_info() {
    if (!send(link::kGetDevInfo)) return std::nullopt;
    auto b = read_bytes(link::kDeviceInfoBlockSize);
    link::DeviceInfoBlock d;
    if (!b || !link::decode(*b, d)) return std::nullopt;
    return d;
}

std::optional<std::pair<uint32_t, std::vector<link::PaletteEntry>>> Client::palette(uint32_t bpp) {
    if (!send(link::kGetPalette)) return std::nullopt;
    auto marker = read_u32();
    if (!marker) return std::nullopt;
    std::vector<link::PaletteEntry> entries;
    if (*marker == link::kPaletteChangedMarker) {
        auto b = read_bytes(size_t(link::palette_entry_count(bpp)) * 4);
        if (!b || !link::decode_palette_entries(*b, bpp, entries)) return std::nullopt;
    }
    return std::make_pair(*marker, entries);
}

std::optional<std::vector<uint8_t>> Client::frame(uint8_t code, DWORD timeout_ms) {
    if (!send(code)) return std::nullopt;
    auto head = read_bytes(link::kFrameHeaderSize, timeout_ms);
    if (!head) return std::nullopt;
    link::FrameHeader h = link::decode_frame_header(head->data());
    if (h.data_length > 16u * 1024 * 1024) return std::nullopt;
    auto body = read_bytes(h.data_length, 10000);
    if (!body) return std::nullopt;
    head->insert(head->end(), body->begin(), body->end());
    return head;
}

bool Client::resync() {
    return send(link::kResync) && read_packet() == link::kAck;
}

std::optional<uint32_t> Client::status(uint8_t code, const std::vector<uint8_t>& payload,
                                       DWORD timeout_ms) {
    if (!send(code, payload)) return std::nullopt;
    return read_u32(timeout_ms);
}

std::vector<uint8_t> Client::counted(const std::string& text) {
    std::vector<uint8_t> b = u32(uint32_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

std::vector<uint8_t> Client::fixed(const std::string& text, size_t n) {
    std::vector<uint8_t> b(n, 0);
    std::copy_n(text.begin(), std::min(text.size(), n - 1), b.begin());
    return b;
}

std::vector<uint8_t> Client::u32(uint32_t v) {
    std::vector<uint8_t> b(4);
    link::put_u32(b.data(), v);
    return b;
}

std::vector<uint8_t> Client::xy(uint16_t x, uint16_t y) {
    std::vector<uint8_t> b(4);
    link::put_u16(b.data(), x);
    link::put_u16(b.data() + 2, y);
    return b;
}

int converge(Client& c, Reference& ref, uint8_t code, int quiet, int limit) {
    int empty_run = 0;
    for (int n = 1; n <= limit; ++n) {
        auto f = c.frame(code);
        if (!f) return -1;
        std::optional<link::FrameRegion> changed;
        if (ref.decoder.decode(ref.kind, f->data(), f->size(), ref.view(), &changed) !=
            link::FrameStatus::ok)
            return -1;
        empty_run = changed ? 0 : empty_run + 1;
        if (empty_run >= quiet) return n;
    }
    return -1;
}

// ---- X GetImage ----

uint16_t XImage::pixel16(unsigned x, unsigned y) const {
    size_t at = (size_t(y) * width + x) * 2;
    return uint16_t(rows[at] | rows[at + 1] << 8);
}

uint8_t XImage::pixel8(unsigned x, unsigned y) const {
    return rows[size_t(y) * width + x];
}

int run_and_wait(const std::wstring& app, const std::wstring& command_line, DWORD timeout_ms) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cl = command_line;
    if (!CreateProcessW(app.empty() ? nullptr : app.c_str(), cl.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "run: CreateProcess failed with %lu\n", GetLastError());
        return -1;
    }
    // Wine starts a Linux program without a Win32 process: it reports success with a null
    // process handle and leaves the thread handle uninitialised, a stale value that can name one
    // of this process's own handles (closing it once broke every later connect of this thread).
    // Such a start has no handles to wait on or close.
    if (!pi.hProcess) return -1;
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return int(code);
}

// The bytes of a complete image file, or nothing yet.
std::optional<std::vector<uint8_t>> complete_image(const std::string& dos) {
    std::ifstream f(dos, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 20 || memcmp(b.data(), "XIMG", 4) != 0) return std::nullopt;
    size_t need =
        20 + size_t(link::get_u32(&b[4])) * link::get_u32(&b[8]) * link::get_u32(&b[12]) / 8;
    if (link::get_u32(&b[16]) <= 8) need += size_t(3) << link::get_u32(&b[16]);
    if (b.size() < need) return std::nullopt;
    return b;
}

std::optional<XImage> grab_display() {
    std::string script = env("ORV_XGETIMAGE"), display = env("ORV_DEVICE_DISPLAY"),
                tmp = env("ORV_UNIX_TMP", "/tmp");
    static int serial = 0;
    std::string out = tmp + "/xgetimage-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(++serial) + ".bin";
    // Wine starts a Linux program by its real file, not through a symbolic link, and gives no
    // process handle to wait on: the finished file is what is waited for.
    std::string python = "Z:" + env("ORV_PYTHON", "/usr/bin/python3");
    std::replace(python.begin(), python.end(), '/', '\\');
    std::wstring cl = L"python3 " + widen(script) + L" " + widen(display) + L" " + widen(out);
    run_and_wait(widen(python), cl, 30000);
    std::string dos = "Z:" + out;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    std::optional<std::vector<uint8_t>> b;
    for (int i = 0; i < 300 && !(b = complete_image(dos)); ++i)
        Sleep(100);
    Sleep(50);
    b = complete_image(dos);
    DeleteFileA(dos.c_str());
    if (!b) {
        std::fprintf(stderr, "xgetimage: %s holds no image\n", dos.c_str());
        return std::nullopt;
    }
    XImage img;
    img.width = link::get_u32(&(*b)[4]);
    img.height = link::get_u32(&(*b)[8]);
    img.bpp = link::get_u32(&(*b)[12]);
    img.depth = link::get_u32(&(*b)[16]);
    size_t n = size_t(img.width) * img.bpp / 8 * img.height;
    img.rows.assign(b->begin() + 20, b->begin() + 20 + long(n));
    img.colormap.assign(b->begin() + 20 + long(n), b->end());
    return img;
}

} // namespace orv::e2e
