// The protocol test client's toolkit: a link to the real orv_serve (loopback TCP or a COM port),
// the requests of the catalogue, a frame reference kept with the link library's decoder, and the
// device display's exact pixels read with one X GetImage request.
//
// Every read has a time-out, so a server that does not answer fails a test instead of hanging it.
#pragma once

#include "link/commands.h"
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/packet.h"
#include "link/records.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orv::e2e {

std::string env(const char* name, const char* fallback = "");

class Link {
  public:
    virtual ~Link() = default;
    virtual bool write(const void* data, size_t n) = 0;
    // Reads up to n bytes, waiting at most timeout_ms in all; returns the bytes read.
    virtual size_t read(void* data, size_t n, DWORD timeout_ms) = 0;
    virtual bool alive() const = 0;
};

class TcpLink final : public Link {
  public:
    explicit TcpLink(uint16_t port = orv::link::kDevicePort, const char* host = "127.0.0.1");
    explicit TcpLink(SOCKET accepted) : s_(accepted) {}
    ~TcpLink() override;
    bool write(const void* data, size_t n) override;
    size_t read(void* data, size_t n, DWORD timeout_ms) override;
    bool alive() const override { return s_ != INVALID_SOCKET; }
    // True when the server closed the connection (a read returns 0 bytes with no time-out).
    bool closed_by_peer(DWORD timeout_ms);
    SOCKET socket() const { return s_; }

  private:
    SOCKET s_ = INVALID_SOCKET;
};

class ComLink final : public Link {
  public:
    explicit ComLink(const wchar_t* path);
    ~ComLink() override;
    bool write(const void* data, size_t n) override;
    size_t read(void* data, size_t n, DWORD timeout_ms) override;
    bool alive() const override { return h_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A picture in a frame kind's layout with the decoder that keeps it in step with the device.
struct Reference {
    link::FrameKind kind = link::FrameKind::rgb16;
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;
    link::FrameDecoder decoder{std::numeric_limits<size_t>::max()}; // any frame read whole
    void reset(link::FrameKind k, unsigned w, unsigned h);
    void zero() { std::fill(pixels.begin(), pixels.end(), 0); }
    link::PictureView view() {
        return {pixels.data(), link::frame_row_bytes(kind, width), width, height};
    }
    uint16_t pixel16(unsigned x, unsigned y) const;
    uint8_t index(unsigned x, unsigned y) const; // 2-, 4- and 8-bit kinds
};

class Client {
  public:
    explicit Client(Link& link) : link_(link) {}
    bool send(uint8_t code, const std::vector<uint8_t>& payload = {});
    bool send_raw(const std::vector<uint8_t>& bytes) {
        return link_.write(bytes.data(), bytes.size());
    }
    // The next packet's code, 0 on a damaged packet or time-out.
    uint8_t read_packet(DWORD timeout_ms = 10000);
    std::optional<std::vector<uint8_t>> read_bytes(size_t n, DWORD timeout_ms = 10000);
    std::optional<uint32_t> read_u32(DWORD timeout_ms = 10000);
    // True when nothing at all arrives within timeout_ms.
    bool silent(DWORD timeout_ms);

    bool hello();
    std::optional<link::DeviceInfoBlock> device_info();
    // The palette reply: the marker and, when it is the changed marker, the entries.
    std::optional<std::pair<uint32_t, std::vector<link::PaletteEntry>>> palette(uint32_t bpp);
    // One frame (header and payload) or nothing when none arrives within timeout_ms.
    std::optional<std::vector<uint8_t>> frame(uint8_t code, DWORD timeout_ms = 3000);
    bool resync();
    std::optional<uint32_t> status(uint8_t code, const std::vector<uint8_t>& payload,
                                   DWORD timeout_ms = 15000);
    static std::vector<uint8_t> counted(const std::string& text);
    static std::vector<uint8_t> fixed(const std::string& text, size_t n);
    static std::vector<uint8_t> u32(uint32_t v);
    static std::vector<uint8_t> xy(uint16_t x, uint16_t y);

  private:
    Link& link_;
};

// Frame kind of a GETFRAME on a display of this depth.
link::FrameKind frame_kind(uint32_t bpp, uint8_t code);

// Applies frames of `code` until `quiet` consecutive frames are empty (every sampled pixel of the
// device then equals the reference). Returns the number of frames taken, or -1 on a failure.
int converge(Client& c, Reference& ref, uint8_t code, int quiet = 9, int limit = 400);

// The device display's root window pixels (X GetImage), as rows of bpp-bit values.
struct XImage {
    unsigned width = 0, height = 0, bpp = 0, depth = 0;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> colormap; // R, G, B per entry for depths up to 8
    uint16_t pixel16(unsigned x, unsigned y) const;
    uint8_t pixel8(unsigned x, unsigned y) const;
};
std::optional<XImage> grab_display();

// Runs a program and waits for it; its exit code or -1.
int run_and_wait(const std::wstring& app, const std::wstring& command_line, DWORD timeout_ms);
std::wstring widen(const std::string& s);

} // namespace orv::e2e
