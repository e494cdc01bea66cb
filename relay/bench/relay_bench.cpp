// Relayed against direct streams: frames per second and the time from a frame request to the
// whole frame, for viewers that fetch frames the way the session thread does (wait 1000 / refresh
// ms, send the 4-byte request, read the frame). Direct: each viewer is connected to its fake
// device. Relayed: 64 fake devices are held by an in-process relay and 16 of them are attached
// and streamed at once. Not a pass/fail test; run by hand (bench preset):
//
//   build/bench/relay/orv_relay_bench [--seconds 10] [--frame-bytes 65536] [--refresh 18]
//                                     [--streams 16] [--held 64]
//
// Refresh 0 fetches frames back to back (the relay's capacity rather than the viewer's pace).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/bytes.h"
#include "link/packet.h"
#include "relay/relay_server.h"

using namespace orv::relay;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    int seconds = 10;
    size_t frame_bytes = 65536;
    int refresh = 18;
    int streams = 16;
    int held = 64;
};

int tcp_socket() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int connect_to(uint16_t port) {
    int fd = tcp_socket();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k, n -= size_t(k);
    }
    return true;
}

bool recv_all(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k, n -= size_t(k);
    }
    return true;
}

// A device that answers every 4-byte request with one frame of frame_bytes bytes, and the relay's
// PINGs to a held device with ACK.
void serve_frames(int fd, size_t frame_bytes) {
    std::vector<uint8_t> frame(frame_bytes);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 31);
    const auto ping = orv::link::command_packet(0x65), ack = orv::link::command_packet(0x61);
    uint8_t request[4];
    while (recv_all(fd, request, 4)) {
        const bool pinged = std::equal(request, request + 4, ping.begin());
        if (pinged ? !send_all(fd, ack.data(), 4) : !send_all(fd, frame.data(), frame.size()))
            break;
    }
    ::close(fd);
}

// Dials the relay and answers its greeting (ACK to HELLO, then the information to GETDEVINFO);
// the connection, or -1.
int dial_relay(uint16_t port, int n) {
    int fd = connect_to(port);
    uint8_t packet[4];
    const auto ack = orv::link::command_packet(0x61);
    if (fd < 0 || !recv_all(fd, packet, 4) || !send_all(fd, ack.data(), 4) ||
        !recv_all(fd, packet, 4))
        return -1;
    std::vector<uint8_t> block(orv::link::kDeviceInfoBlockSize);
    orv::link::DeviceInfoBlock d;
    d.bpp = 16, d.width = 800, d.height = 480, d.name = "Bench " + std::to_string(n);
    encode(d, std::span<uint8_t>(block));
    return send_all(fd, block.data(), block.size()) ? fd : -1;
}

struct StreamResult {
    uint64_t frames = 0;
    std::vector<double> latency_ms;
};

// Fetches frames as the session thread does until the deadline.
void stream(int fd, const Options& o, Clock::time_point deadline, StreamResult& r) {
    std::vector<uint8_t> frame(o.frame_bytes);
    const auto request = orv::link::command_packet(0x52); // GETFRAME
    const auto pause = std::chrono::milliseconds(o.refresh > 0 ? 1000 / o.refresh : 0);
    while (Clock::now() < deadline) {
        if (o.refresh > 0) std::this_thread::sleep_for(pause);
        auto t0 = Clock::now();
        if (!send_all(fd, request.data(), 4) || !recv_all(fd, frame.data(), frame.size())) break;
        r.latency_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++r.frames;
    }
    ::close(fd);
}

struct Summary {
    double fps_per_stream = 0, median_ms = 0, p95_ms = 0;
};

Summary summarise(std::vector<StreamResult>& results, int seconds) {
    Summary s;
    std::vector<double> all;
    uint64_t frames = 0;
    for (auto& r : results) {
        frames += r.frames;
        all.insert(all.end(), r.latency_ms.begin(), r.latency_ms.end());
    }
    s.fps_per_stream = double(frames) / double(results.size()) / seconds;
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        s.median_ms = all[all.size() / 2];
        s.p95_ms = all[all.size() * 95 / 100];
    }
    return s;
}

Summary run_direct(const Options& o) {
    std::vector<std::thread> devices, viewers;
    std::vector<StreamResult> results(size_t(o.streams));
    auto deadline = Clock::now() + std::chrono::seconds(o.seconds);
    for (int i = 0; i < o.streams; ++i) {
        int listener = tcp_socket();
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        int viewer = connect_to(ntohs(a.sin_port));
        int device = accept(listener, nullptr, nullptr);
        ::close(listener);
        int one = 1;
        setsockopt(device, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        devices.emplace_back(serve_frames, device, o.frame_bytes);
        viewers.emplace_back(stream, viewer, std::cref(o), deadline, std::ref(results[size_t(i)]));
    }
    for (auto& t : viewers)
        t.join();
    for (auto& t : devices)
        t.join();
    return summarise(results, o.seconds);
}

Summary run_relayed(const Options& o) {
    asio::io_context io(1);
    RelayConfig config;
    config.devices = {asio::ip::address_v4::loopback(), 0};
    config.viewers = {asio::ip::address_v4::loopback(), 0};
    config.log = false;
    Relay relay(io, config);
    relay.start();
    const uint16_t device_port = relay.device_port(), viewer_port = relay.viewer_port();
    std::thread loop([&] { io.run(); });

    // Hold the devices (dialled one after another: the relay greets a bounded number at once).
    std::vector<std::thread> devices;
    for (int i = 0; i < o.held; ++i) {
        int fd = dial_relay(device_port, i);
        if (fd < 0) {
            std::fprintf(stderr, "device %d could not dial in\n", i);
            std::exit(1);
        }
        devices.emplace_back(serve_frames, fd, o.frame_bytes);
    }
    // Wait until every device is listed, then attach the first `streams` of them.
    for (int tries = 0; tries < 500; ++tries) {
        int fd = connect_to(viewer_port);
        uint8_t head[4] = {};
        send_all(fd, &orv::client::kProxyListRequest, 1);
        bool ok = recv_all(fd, head, 4) && orv::link::get_u32(head) >= uint32_t(o.held);
        ::close(fd);
        if (ok) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<int> viewers;
    for (int i = 0; i < o.streams; ++i) {
        int fd = connect_to(viewer_port);
        uint8_t request[5] = {orv::client::kProxyAttachRequest}, answer = 0;
        orv::link::put_u32(request + 1, uint32_t(i)); // devices take places in dialling order
        if (!send_all(fd, request, 5) || !recv_all(fd, &answer, 1) ||
            answer != orv::client::kProxyAttachAccepted) {
            std::fprintf(stderr, "attach %d refused\n", i);
            std::exit(1);
        }
        viewers.push_back(fd);
    }
    std::vector<StreamResult> results(size_t(o.streams));
    std::vector<std::thread> streams;
    auto deadline = Clock::now() + std::chrono::seconds(o.seconds);
    for (int i = 0; i < o.streams; ++i)
        streams.emplace_back(stream, viewers[size_t(i)], std::cref(o), deadline,
                             std::ref(results[size_t(i)]));
    for (auto& t : streams)
        t.join();
    asio::post(io, [&] { relay.stop(); }); // closes the held devices too
    for (auto& t : devices)
        t.join();
    loop.join();
    return summarise(results, o.seconds);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        long v = std::atol(argv[i + 1]);
        if (a == "--seconds")
            o.seconds = int(std::max(1L, v));
        else if (a == "--frame-bytes")
            o.frame_bytes = size_t(std::max(4L, v));
        else if (a == "--refresh")
            o.refresh = int(std::clamp(v, 0L, 1000L));
        else if (a == "--streams")
            o.streams = int(std::clamp(v, 1L, 256L));
        else if (a == "--held")
            o.held = int(std::clamp(v, 1L, 256L));
    }
    o.held = std::max(o.held, o.streams);
    return o;
}

} // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    std::printf(
        "relay bench: %d streams, %d devices held, %zu-byte frames, refresh %d, %d s each\n",
        o.streams, o.held, o.frame_bytes, o.refresh, o.seconds);
    Summary direct = run_direct(o);
    Summary relayed = run_relayed(o);
    std::printf("%-8s %14s %12s %10s\n", "", "fps/stream", "median ms", "p95 ms");
    std::printf("%-8s %14.2f %12.3f %10.3f\n", "direct", direct.fps_per_stream, direct.median_ms,
                direct.p95_ms);
    std::printf("%-8s %14.2f %12.3f %10.3f\n", "relayed", relayed.fps_per_stream, relayed.median_ms,
                relayed.p95_ms);
    std::printf("relayed keeps %.1f %% of direct frames per second; added latency %.3f ms median\n",
                direct.fps_per_stream > 0 ? 100.0 * relayed.fps_per_stream / direct.fps_per_stream
                                          : 0.0,
                relayed.median_ms - direct.median_ms);
    return 0;
}
