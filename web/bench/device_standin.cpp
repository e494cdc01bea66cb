// orv_device_standin: many devices in one native process, for the console's load figures.
//
//   orv_device_standin --port P --count N [--size WxH] [--stats FILE]
//
// Devices listen on ports P .. P+N-1 and speak the link as a 16-bit device server of the
// catalogue does: HELLO, GETDEVINFO, the capability question (answered as a device of the
// catalogue alone), RESYNC, GETFRAME with frames from the link's own encoder, DISCONNECT;
// input is read and dropped. The picture changes all the time (a block that moves 120 pixels a
// second over a pattern of the device's own), so every frame request finds a change. Every
// second the frames sent with a change are written to FILE, one line per device: "port frames
// bytes". One session per device at a time; a second connection waits, as on a real device.
#include "link/bytes.h"
#include "link/commands.h"
#include "link/frame_codec.h"
#include "link/packet.h"
#include "link/records.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orv;

struct Stand {
    uint16_t port = 0;
    int index = 0;
    std::mutex busy; // one session at a time
    std::atomic<uint64_t> frames{0}, bytes{0};
};

unsigned g_width = 800, g_height = 480;

bool read_all(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The device's picture at time t: a pattern of its own and a block moving across it.
void paint(std::vector<uint8_t>& pic, int index, double t) {
    const unsigned w = g_width, h = g_height;
    const unsigned bx = unsigned(t * 120.0) % (w - 64), by = (unsigned(index) * 37) % (h - 48);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint16_t v = uint16_t(((x / 40 + y / 40 + unsigned(index)) % 7) * 0x0841 + 0x2104);
            if (x >= bx && x < bx + 64 && y >= by && y < by + 48) v = 0xF800 | uint16_t(index);
            pic[(size_t(y) * w + x) * 2] = uint8_t(v);
            pic[(size_t(y) * w + x) * 2 + 1] = uint8_t(v >> 8);
        }
}

// The rows and columns where the picture differs from what the viewer holds, as a device's
// sampling finds them.
std::optional<link::FrameRegion> changed(const std::vector<uint8_t>& cur,
                                         const std::vector<uint8_t>& old, size_t pitch) {
    unsigned top = g_height, bottom = 0, left = g_width, right = 0;
    for (unsigned y = 0; y < g_height; ++y) {
        const uint8_t* a = cur.data() + y * pitch;
        const uint8_t* b = old.data() + y * pitch;
        if (std::memcmp(a, b, pitch) == 0) continue;
        top = std::min(top, y);
        bottom = y;
        for (unsigned x = 0; x < g_width; ++x)
            if (std::memcmp(a + 2 * x, b + 2 * x, 2) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    }
    if (top > bottom) return std::nullopt;
    return link::align_frame_region(
        link::FrameKind::rgb16, {uint16_t(left), uint16_t(top), uint16_t(right), uint16_t(bottom)},
        g_width, g_height);
}

bool is_input(uint8_t c) {
    switch (c) {
    case link::kMouseDown:
    case link::kMouseUp:
    case link::kKeyDown:
    case link::kKeyUp:
    case link::kMouseMove:
    case link::kDoubleClick:
    case link::kRMouseDown:
    case link::kRMouseUp:
    case link::kRDoubleClick:
        return true;
    default:
        return false;
    }
}

void serve(Stand& s, int fd) {
    std::lock_guard<std::mutex> one(s.busy);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const unsigned w = g_width, h = g_height;
    const size_t pitch = link::frame_row_bytes(link::FrameKind::rgb16, w);
    std::vector<uint8_t> current(pitch * h), history(pitch * h, 0),
        out(link::frame_buffer_size(w, h));
    link::FrameEncoder encoder;
    const auto start = std::chrono::steady_clock::now();
    uint8_t p[link::kPacketSize];
    while (read_all(fd, p, sizeof p)) {
        const uint8_t code = link::packet_code(p);
        if (code == link::kHello || code == link::kPing || code == link::kResync) {
            if (code == link::kResync) std::fill(history.begin(), history.end(), 0);
            const auto ack = link::command_packet(link::kAck);
            if (!write_all(fd, ack.data(), ack.size())) break;
        } else if (code == link::kGetDevInfo) {
            link::DeviceInfoBlock info;
            info.bpp = 16;
            info.width = w;
            info.height = h;
            info.name = "Standin " + std::to_string(s.index + 1);
            std::vector<uint8_t> b(link::kDeviceInfoBlockSize);
            link::encode(info, b);
            if (!write_all(fd, b.data(), b.size())) break;
        } else if (code == link::kGetFrame) {
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            paint(current, s.index, t);
            const auto r = encoder.encode(link::FrameKind::rgb16, changed(current, history, pitch),
                                          link::ConstPictureView{current.data(), pitch, w, h},
                                          link::PictureView{history.data(), pitch, w, h},
                                          out.data(), out.size());
            if (r.sent) {
                s.frames++;
                s.bytes += r.frame_length;
            }
            if (!write_all(fd, out.data(), r.frame_length)) break;
        } else if (is_input(code)) {
            uint8_t rest[link::kInputEventSize - link::kPacketSize];
            if (!read_all(fd, rest, sizeof rest)) break;
        } else if (code == link::kDisconnect || code == 0) {
            break;
        }
        // Anything else (the capability request among them) is a request this device lacks:
        // nothing is answered, as a device of the catalogue does.
    }
    ::close(fd);
}

int listen_on(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    uint16_t port = 0;
    int count = 0;
    std::string stats;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--port") port = uint16_t(std::atoi(v.c_str()));
        if (a == "--count") count = std::atoi(v.c_str());
        if (a == "--stats") stats = v;
        if (a == "--size") std::sscanf(v.c_str(), "%ux%u", &g_width, &g_height);
    }
    if (port == 0 || count <= 0 || count > 4096 || g_width < 80 || g_height < 60 ||
        g_width > 2048 || g_height > 2048) {
        std::fprintf(stderr, "usage: orv_device_standin --port P --count N [--size WxH] "
                             "[--stats FILE]\n");
        return 2;
    }
    std::vector<std::unique_ptr<Stand>> stands;
    std::vector<pollfd> fds;
    for (int i = 0; i < count; ++i) {
        stands.push_back(std::make_unique<Stand>());
        stands.back()->port = uint16_t(port + i);
        stands.back()->index = i;
        fds.push_back({listen_on(uint16_t(port + i)), POLLIN, 0});
    }
    if (!stats.empty())
        std::thread([&stands, stats] {
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const std::string part = stats + ".part";
                if (FILE* f = std::fopen(part.c_str(), "w")) {
                    for (auto& s : stands)
                        std::fprintf(f, "%u %llu %llu\n", unsigned(s->port),
                                     (unsigned long long)s->frames.load(),
                                     (unsigned long long)s->bytes.load());
                    std::fclose(f);
                    std::rename(part.c_str(), stats.c_str());
                }
            }
        }).detach();
    std::printf("ready %d devices on ports %u..%u\n", count, unsigned(port),
                unsigned(port + count - 1));
    std::fflush(stdout);
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        for (size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) {
                const int c = ::accept(fds[i].fd, nullptr, nullptr);
                if (c >= 0) std::thread(serve, std::ref(*stands[i]), c).detach();
            }
    }
}
