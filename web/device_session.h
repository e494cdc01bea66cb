// The console's session with one device: the client core's session and its frames, with the
// answers the fleet and the API need.
//
// greet() runs the core's handshake (HELLO with its PING rule, GETDEVINFO, LOGIN with the
// password the console keeps, GETPALETTE), the capability question, the choice of tile frames
// where the device offers them, and RESYNC. Frames go into the client core's frame store, which
// tells the changed rectangle and gives its pixels (turned upright where the device's frame
// buffer is), so only that rectangle is turned into the console's RGBA.
// A device held by another viewer accepts the connection but does not answer HELLO: that
// silence is reported as `no_answer`, which the fleet shows as "in use".
// Threads: one thread (the device's) uses a session; nothing here locks.
#pragma once
#include "client/byte_stream.h"
#include "client/frame_store.h"
#include "client/session.h"
#include "client/stream_channel.h"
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

// A TCP connection to host:port within timeout_ms; null with the reason in `why`.
std::unique_ptr<client::ByteStream> connect_tcp(const std::string& host, uint16_t port,
                                                int timeout_ms, std::string& why);

enum class Greeting {
    ok,
    no_answer,        // HELLO went unanswered: another viewer holds the device
    not_a_device,     // an answer that is not ours, or a screen we cannot show
    password_refused, // the kept password was refused (or none is kept)
    lost,             // the link broke, or the peer does not speak the link
};

class DeviceSession {
  public:
    // The silence a reply may keep before the link counts as lost.
    static constexpr int kLinkTimeoutMs = 10000;
    // HELLO's own wait: a device held by another viewer never answers it, and shows as "in use"
    // after this long.
    static constexpr int kHelloWaitMs = 3000;

    explicit DeviceSession(std::unique_ptr<client::ByteStream> stream,
                           int timeout_ms = kLinkTimeoutMs);
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    Greeting greet(const std::string& password);
    // Why the greeting failed, in words for the wall.
    const std::string& reason() const { return reason_; }
    const link::DeviceInfoBlock& info() const { return core_.info(); }
    int width() const { return int(info().width); }
    int height() const { return int(info().height); }
    // Whether the device's frames are tile frames (chosen by greet()).
    bool tile_frames() const { return tiles_; }

    // One GETFRAME: the changed rectangle (empty when nothing changed) written into `rgba` (the
    // whole screen, width * height * 4 bytes); nothing when the link broke.
    std::optional<Rect> next_frame(std::vector<uint8_t>& rgba);
    // Sets the reference to zeros and asks the device to do the same: the next frame is whole.
    bool resync();

    bool send_input(const link::InputEvent& e);
    // Text as the page gave it (UTF-8), sent in the device's code page; false without sending
    // when it holds a character the device cannot take or is too long (the link stays).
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

    // The session as the transfer job's channel; a link it gives up ends the session.
    client::TransferChannel& channel() { return channel_; }
    bool lost() const { return lost_ || channel_.lost(); }
    // Bytes of frames received (headers and payloads), for the console's figures.
    uint64_t frame_bytes() const { return frame_bytes_; }

  private:
    // What a failed exchange means for the session: a broken or silent link ends it, a reply it
    // may not send is dropped with what follows it. Returns whether the session goes on.
    bool survive(const client::Failure& f);
    Greeting refuse(Greeting g, const client::Failure& f);
    // A request whose device answer is yes or no; nothing when the link failed.
    std::optional<bool> answer(const client::Failure& f);

    std::unique_ptr<client::ByteStream> stream_;
    client::DeviceSession core_;
    client::StreamChannel channel_;
    std::string reason_;
    link::LinkCapabilities caps_;
    bool tiles_ = false;
    client::FrameStore frames_{core_};
    bool lost_ = false;
    uint64_t frame_bytes_ = 0;
};

} // namespace orv::web
