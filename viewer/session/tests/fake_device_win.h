// A small device for the session tests: a thread that speaks the device's side of the link over a
// loopback socket (listening, or dialling out to a viewer) or a serial handle, with replies the
// test chooses and a record of what the viewer sent.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/frame_codec.h"
#include "link/tile_frames.h"

namespace orv::session::test {

class FakeDevice;

struct FakeConfig {
    uint32_t bpp = 16, width = 64, height = 48, rotation = 0;
    uint32_t alt_bpp = 2, alt_width = 80, alt_height = 48;
    std::string name = "FAKE-DEVICE";
    std::string password;              // empty: no password asked
    uint32_t refusals_per_session = 0; // hangs up after this many refused LOGINs (0: never)
    uint32_t refusal_delay_ms = 0;     // a refused LOGIN is answered this late (slowed guessing)
    std::vector<uint8_t> hello_reply = {0x61, 0xFF, 0x61, 0x11};
    bool palette_armed = true;
    std::array<uint8_t, 1024> palette{};
    // Bytes sent for a frame request ('R', 'S', 'b'); default: an unchanged-screen header.
    std::function<std::vector<uint8_t>(uint8_t code, FakeDevice&)> frame_reply;
    std::vector<uint8_t> listing = std::vector<uint8_t>(8, 0); // reply to GETDIR
    uint32_t status = 0x61;                                    // DELETEFILE, RENAME
    std::vector<uint8_t> sysinfo = std::vector<uint8_t>(48, 0x5A);
    std::vector<uint8_t> programs = std::vector<uint8_t>(4, 0); // count and records
    // Overrides the device information block (raw bytes) when not empty.
    std::vector<uint8_t> device_info;
    // Sends the device information block one byte at a time, this many ms apart (0: at once).
    uint32_t trickle_ms = 0;
    // Offers tile frames in its CAPABILITIES answer and takes FRAMECODING; otherwise the device
    // knows only the catalogue (CAPABILITIES has no reply).
    bool tile_frames = false;
    // Answers a command itself when it returns true (after reading what it needs).
    std::function<bool(uint8_t code, FakeDevice&)> on_request;
};

// A screen the fake device encodes real frames from, in the frame kind's layout.
struct FakeScreen {
    orv::link::FrameKind kind = orv::link::FrameKind::rgb16;
    unsigned width = 0, height = 0; // of the frame's own rows (turned buffers: as stored)
    std::vector<uint8_t> pixels;
};

// Builds the 332-byte device information block of a configuration.
std::vector<uint8_t> device_info_block(const FakeConfig& c);
// A header saying nothing changed.
std::vector<uint8_t> empty_frame();

class FakeDevice {
  public:
    explicit FakeDevice(FakeConfig c) : config_(std::move(c)) {}
    ~FakeDevice() { stop(); }

    // Listens on a loopback port (returned) and serves the first viewer that connects.
    uint16_t listen_loopback();
    // Dials out to a viewer listening on 127.0.0.1:port and serves it.
    void dial(uint16_t port);
    // Serves a serial handle it owns.
    void serve_handle(HANDLE h);
    void stop();
    // Closes the link from the device's side at once.
    void hang_up();

    struct Seen {
        std::vector<uint8_t> codes;  // every command code read, in order
        std::vector<uint8_t> events; // INPUTBATCH events, in order
        std::vector<uint32_t> batch_sizes;
        std::vector<std::string> paths; // GETDIR, DELETEFILE paths; RENAME "old>new"
        std::vector<std::string> logins;
        uint32_t tile_frames = 0; // frames sent as tile frames
    };
    Seen seen();
    // The picture served for frame request `code` ('R', 'S' or 'b'); frames are encoded against a
    // history per request, which RESYNC clears.
    void set_screen(uint8_t code, const FakeScreen& screen);
    // Damages the CRC of the next `n` real frames.
    void damage_next_frames(int n) { damage_ = n; }
    // Real frame for a request, or an empty one when no screen is set.
    std::vector<uint8_t> encode_frame(uint8_t code);
    FakeConfig& config() { return config_; }
    // From now on the device reads and records commands but answers none.
    void mute() { mute_ = true; }
    bool write(const std::vector<uint8_t>& bytes);

  private:
    void serve();
    bool read(uint8_t* p, size_t n);
    bool handle(uint8_t code);
    bool read_text(std::string& text);

    FakeConfig config_;
    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<SOCKET> socket_{INVALID_SOCKET};
    HANDLE port_ = INVALID_HANDLE_VALUE;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex seen_lock_;
    Seen seen_;
    bool logged_in_ = false;
    uint32_t refusals_ = 0;
    struct Served {
        FakeScreen screen;
        std::vector<uint8_t> history;
    };
    std::mutex screens_lock_;
    std::array<Served, 3> served_{}; // 'R', 'S', 'b'
    orv::link::FrameEncoder encoder_;
    orv::link::TileEncoder tiles_;
    bool tiles_chosen_ = false; // the viewer chose tile frames (FRAMECODING)
    std::atomic<int> damage_{0};
    std::atomic<bool> mute_{false};
};

} // namespace orv::session::test
