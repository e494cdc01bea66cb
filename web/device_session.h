// One link session with a device, spoken as a viewer speaks it, over any byte stream.
//
// greet() runs the handshake (HELLO with its PING rule, GETDEVINFO and the screen rule, LOGIN with
// the password the console keeps, the capability question, GETPALETTE, RESYNC); after it the
// session asks for frames, sends input and serves the file and process requests, one exchange at
// a time. A device held by another viewer accepts the connection but does not answer HELLO:
// that silence is reported as `no_answer`, which the fleet shows as "in use".
// Threads: one thread (the device's) uses a session; nothing here locks.
#pragma once
#include "client/transfer_channel.h"
#include "link/capabilities.h"
#include "link/frame_codec.h"
#include "link/records.h"
#include "web/screen.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::web {

// The byte stream to one device. receive() waits at most timeout_ms for the whole buffer.
class LinkStream {
  public:
    virtual ~LinkStream() = default;
    virtual bool send(std::span<const uint8_t> bytes) = 0;
    virtual client::ChannelIo receive(std::span<uint8_t> out, int timeout_ms) = 0;
    virtual void discard_pending() = 0;
};

// A TCP connection to host:port within timeout_ms; null with the reason in `why`.
std::unique_ptr<LinkStream> connect_tcp(const std::string& host, uint16_t port, int timeout_ms,
                                        std::string& why);

enum class Greeting {
    ok,
    no_answer,        // HELLO went unanswered: another viewer holds the device
    not_a_device,     // an answer that is not ours, or a screen we cannot show
    password_refused, // the kept password was refused (or none is kept)
    lost,             // the link broke
};

class DeviceSession {
  public:
    explicit DeviceSession(std::unique_ptr<LinkStream> stream);

    Greeting greet(const std::string& password);
    const link::DeviceInfoBlock& info() const { return info_; }
    int width() const { return int(info_.width); }
    int height() const { return int(info_.height); }

    // One GETFRAME: the changed rectangle (empty when nothing changed) written into `rgba` (the
    // whole screen, width * height * 4 bytes); nothing when the link broke.
    std::optional<Rect> next_frame(std::vector<uint8_t>& rgba);
    // Sets the reference to zeros and asks the device to do the same: the next frame is whole.
    bool resync();

    bool send_input(const link::InputEvent& e);
    // Text as the page gave it (UTF-8), sent in the device's 8-bit form.
    bool paste(const std::string& utf8);

    std::optional<std::vector<link::DirEntry>> list(const std::string& folder);
    std::optional<bool> rename(const std::string& from, const std::string& to);
    std::optional<bool> remove(const std::string& path);
    // Nothing when the device cannot make folders by path (an older server).
    std::optional<bool> new_folder(const std::string& path);
    std::optional<link::SysInfoReply> sysinfo();
    std::optional<std::vector<link::ProgramRecord>> programs();
    bool kill(uint32_t pid);
    bool activate(uint32_t window);

    // The session as the transfer job's channel.
    client::TransferChannel& channel() { return channel_; }
    bool lost() const { return lost_; }
    // Bytes of frames received (headers and payloads), for the console's figures.
    uint64_t frame_bytes() const { return frame_bytes_; }

  private:
    class Channel final : public client::TransferChannel {
      public:
        explicit Channel(DeviceSession& s) : s_(s) {}
        bool send(std::span<const uint8_t> bytes) override { return s_.send(bytes); }
        client::ChannelIo receive(std::span<uint8_t> out) override {
            return s_.receive(out, kReplyTimeoutMs);
        }
        void discard_pending() override { s_.stream_->discard_pending(); }

      private:
        DeviceSession& s_;
    };

    static constexpr int kReplyTimeoutMs = 20000;
    bool send(std::span<const uint8_t> bytes);
    bool send_packet(uint8_t code);
    client::ChannelIo receive(std::span<uint8_t> out, int timeout_ms);
    uint8_t read_packet(int timeout_ms);
    std::optional<uint32_t> read_word(int timeout_ms = kReplyTimeoutMs);
    std::optional<bool> status_request(std::span<const uint8_t> request);
    bool read_palette();

    std::unique_ptr<LinkStream> stream_;
    Channel channel_{*this};
    link::DeviceInfoBlock info_;
    link::LinkCapabilities caps_;
    link::FrameKind kind_ = link::FrameKind::rgb16;
    std::unique_ptr<link::FrameDecoder> decoder_;
    std::vector<uint8_t> reference_;
    size_t pitch_ = 0;
    std::vector<link::PaletteEntry> palette_;
    std::vector<uint8_t> payload_;
    bool lost_ = false;
    uint64_t frame_bytes_ = 0;
};

} // namespace orv::web
