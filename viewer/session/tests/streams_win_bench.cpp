// Throughput of the viewer's session engine: N devices stream into N slots at refresh 18 for a
// number of seconds. Prints frames per second per device, bytes per second and the processor time
// per frame of this process. The devices are either fake ones in this process, serving a recorded
// 800x480 16-bit animated panel as real frames over loopback TCP (the time then counts viewer and
// devices together), or real servers that dial in to listening ports (run_streams_bench.sh starts
// them; the time is the viewer's alone).
//
// usage: orv_session_streams_bench.exe [devices=16] [seconds=10] [first-inbound-port]
#include <cstdio>
#include <cstdlib>

#include "viewer/session/session_win.h"
#include "viewer/session/tests/fake_device_win.h"

using namespace orv::session;
using namespace orv::session::test;
using namespace orv::link;

namespace {

constexpr unsigned W = 800, H = 480;

void fill(std::vector<uint8_t>& px, unsigned x0, unsigned y0, unsigned x1, unsigned y1,
          uint16_t v) {
    for (unsigned y = y0; y <= y1 && y < H; ++y)
        for (unsigned x = x0; x <= x1 && x < W; ++x)
            px[(size_t(y) * W + x) * 2] = uint8_t(v),
                                     px[(size_t(y) * W + x) * 2 + 1] = uint8_t(v >> 8);
}

std::vector<uint8_t> panel(unsigned k) {
    std::vector<uint8_t> p(size_t(W) * H * 2);
    fill(p, 0, 0, W - 1, H - 1, 0xC618);
    fill(p, 0, 0, W - 1, 27, 0x001F);
    for (unsigned row = 0; row < 10; ++row)
        fill(p, 10, 40 + row * 20, 390, 57 + row * 20, row == k % 10 ? 0x041F : 0xFFFF);
    fill(p, 420, 60, 420 + (k * 7) % 360, 80, 0x07E0);
    const unsigned bx = (k * 12) % (W - 60);
    fill(p, bx, 300, bx + 59, 359, 0xF81F);
    return p;
}

// The recorded stream: a whole first frame, then one update per step, looping back smoothly.
std::vector<std::vector<uint8_t>> record_frames(unsigned steps) {
    FrameEncoder enc;
    std::vector<uint8_t> history(size_t(W) * H * 2, 0);
    std::vector<std::vector<uint8_t>> frames;
    for (unsigned k = 0; k <= steps; ++k) {
        auto cur = panel(k % steps);
        std::vector<uint8_t> out(frame_buffer_size(W, H));
        auto r =
            enc.encode(FrameKind::rgb16, FrameRegion{0, 0, W - 1, H - 1}, {cur.data(), W * 2, W, H},
                       {history.data(), W * 2, W, H}, out.data(), out.size());
        out.resize(r.frame_length);
        frames.push_back(out);
    }
    return frames;
}

// Connects `devices` fake devices to fresh slots; false when one fails.
bool connect_fakes(SessionProgram& program, int devices,
                   const std::vector<std::vector<uint8_t>>& frames,
                   std::vector<std::unique_ptr<FakeDevice>>& fakes, std::vector<uint32_t>& slots) {
    for (int d = 0; d < devices; ++d) {
        FakeConfig cfg;
        cfg.width = W, cfg.height = H;
        auto next = std::make_shared<size_t>(0);
        cfg.frame_reply = [&frames, next](uint8_t, FakeDevice&) {
            // After the whole first frame, updates 1..60 repeat (60 leads back to step 0).
            const size_t i = *next;
            *next = i == frames.size() - 1 ? 1 : i + 1;
            return frames[i];
        };
        fakes.push_back(std::make_unique<FakeDevice>(cfg));
        const uint16_t port = fakes.back()->listen_loopback();
        const uint32_t slot = *program.slots.reserve();
        Link& link = program.links[slot];
        link.set_device_port(port);
        if (!link.open(orv::client::LinkKind::lan, 0, ipv4(127, 0, 0, 1), program.activesync) ||
            !link.connect())
            return false;
        link.set_counters(&program.slots.record(slot).counters);
        if (!handshake(program, slot, nullptr)) return false;
        slots.push_back(slot);
    }
    return true;
}

// Accepts `devices` real servers, device i dialling in to port + i (within four minutes: many Wine
// servers starting at once on a small machine take their time); false when they do not. Each
// device has a port of its own, because a listening socket queues one connection at a time.
bool accept_servers(SessionProgram& program, int devices, uint16_t port,
                    std::vector<uint32_t>& slots) {
    std::vector<Link*> listeners;
    for (int i = 0; i < devices; ++i) {
        listeners.push_back(&program.links[kSlotCount - 1 - size_t(i)]);
        if (!listeners.back()->open(orv::client::LinkKind::inbound, uint32_t(port + i), 0,
                                    program.activesync))
            return false;
    }
    const DWORD start = GetTickCount();
    while (int(slots.size()) < devices && GetTickCount() - start < 240000) {
        bool accepted = false;
        for (Link* listener : listeners) {
            uint32_t peer = 0;
            const SOCKET s = listener->accept_inbound(peer);
            if (s == INVALID_SOCKET) continue;
            accepted = true;
            listener->close();
            const uint32_t slot = *program.slots.reserve();
            Link& link = program.links[slot];
            link.adopt_socket(orv::client::LinkKind::wan, s, peer);
            link.set_counters(&program.slots.record(slot).counters);
            if (!handshake(program, slot, nullptr)) {
                std::fprintf(stderr, "a device failed its handshake\n");
                link.close();
                program.slots.release(slot);
                return false;
            }
            slots.push_back(slot);
            std::fprintf(stderr, "device %zu connected after %.1f s\n", slots.size(),
                         (GetTickCount() - start) / 1000.0);
        }
        if (!accepted) Sleep(20);
    }
    for (Link* listener : listeners)
        listener->close();
    return int(slots.size()) == devices;
}

} // namespace

int main(int argc, char** argv) {
    const int devices = argc > 1 ? std::atoi(argv[1]) : 16;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int inbound_port = argc > 3 ? std::atoi(argv[3]) : 0;
    if (!start_sockets() || devices < 1 || devices > 64 || inbound_port < 0 || inbound_port > 65535)
        return 2;
    auto program = std::make_unique<SessionProgram>();
    std::vector<std::unique_ptr<FakeDevice>> fakes;
    std::vector<uint32_t> slots;
    // The fake devices serve from the recording for as long as they run.
    const auto frames = inbound_port == 0 ? record_frames(60) : std::vector<std::vector<uint8_t>>{};
    if (inbound_port == 0 ? !connect_fakes(*program, devices, frames, fakes, slots)
                          : !accept_servers(*program, devices, uint16_t(inbound_port), slots)) {
        std::fprintf(stderr, "only %zu of %d devices connected\n", slots.size(), devices);
        return 3;
    }
    for (uint32_t s : slots)
        program->sessions[s].refresh = 18;
    FILETIME t0[4], t1[4];
    GetProcessTimes(GetCurrentProcess(), &t0[0], &t0[1], &t0[2], &t0[3]);
    const DWORD start = GetTickCount();
    for (uint32_t s : slots)
        start_session(*program, s);
    Sleep(DWORD(seconds) * 1000 + 250);
    for (uint32_t s : slots)
        program->sessions[s].alive = 0;
    const double elapsed = (GetTickCount() - start - 250) / 1000.0;
    GetProcessTimes(GetCurrentProcess(), &t1[0], &t1[1], &t1[2], &t1[3]);
    uint64_t total_frames = 0, total_bytes = 0;
    double min_fps = 1e9;
    for (uint32_t s : slots) {
        const double fps = program->sessions[s].frame_counter / elapsed;
        min_fps = std::min(min_fps, fps);
        total_frames += program->sessions[s].frame_counter;
        total_bytes += program->slots.record(s).counters.bytes_received;
    }
    auto ticks = [](const FILETIME& f) {
        return (uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    const double cpu = double(ticks(t1[2]) - ticks(t0[2]) + ticks(t1[3]) - ticks(t0[3])) / 1e7;
    std::printf("devices %d, refresh 18, %.1f s\n", devices, elapsed);
    std::printf("frames per second per device: average %.2f, lowest %.2f\n",
                total_frames / elapsed / devices, min_fps);
    std::printf("bytes per second: %.0f in all, %.0f per device; %.0f bytes per frame\n",
                total_bytes / elapsed, total_bytes / elapsed / devices,
                double(total_bytes) / double(total_frames ? total_frames : 1));
    std::printf("process CPU per frame (%s): %.3f ms; CPU load %.0f %%\n",
                inbound_port ? "the viewer alone" : "viewer and fake devices",
                cpu * 1000.0 / double(total_frames ? total_frames : 1), cpu / elapsed * 100.0);
    for (uint32_t s : slots)
        stop_session(*program, s);
    for (uint32_t s : slots)
        program->links[s].close();
    for (auto& f : fakes)
        f->stop();
    return 0;
}
