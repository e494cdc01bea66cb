// Requests and replies of one device session (see device.h).
#include "client/session.h"

#include "client/device_text.h"

#include "link/commands.h"
#include "link/frame_codec.h"
#include "link/handshake_rules.h"
#include "link/packet.h"
#include "link/requests.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace orv::client {
namespace {

using namespace link;

// A ByteSource over the link for the tolerant packet reader: a read either delivers all its
// bytes or none, and remembers why it stopped.
class LinkSource final : public ByteSource {
  public:
    LinkSource(ByteStream& l, int timeout_ms) : link_(l), timeout_ms_(timeout_ms) {}
    size_t read(uint8_t* b, size_t n) override {
        last_ = link_.read(b, n, timeout_ms_);
        return last_ == Io::ok ? n : 0;
    }
    void purge_receive() override { link_.drain(); }
    SourceKind kind() const override { return link_.source_kind(); }
    Io last() const { return last_; }

  private:
    ByteStream& link_;
    int timeout_ms_;
    Io last_ = Io::ok;
};

Failure io_failure(Io io, const char* what) {
    if (io == Io::timeout)
        return fail(kTimeoutFailure,
                    std::string("the device did not answer in time (") + what + ")");
    return fail(kConnectionFailure, std::string("the link to the device broke (") + what + ")");
}

} // namespace

Failure check_device_path(const std::string& path) {
    if (path.size() + 1 > kMaxPathText)
        return fail(kUsageFailure,
                    "device path longer than 255 characters: " + path.substr(0, 40) + "...");
    if (path.find('\0') != std::string::npos)
        return fail(kUsageFailure, "device path holds a zero byte");
    return {};
}

Failure DeviceSession::send(const uint8_t* data, size_t n) {
    const Io io = link_.write(data, n);
    return io == Io::ok ? Failure{} : io_failure(io, "sending");
}

Failure DeviceSession::receive(uint8_t* data, size_t n, const char* what) {
    if (n == 0) return {};
    const Io io = link_.read(data, n, timeout_ms_);
    return io == Io::ok ? Failure{} : io_failure(io, what);
}

Failure DeviceSession::read_status(uint32_t& status, const char* what) {
    uint8_t b[4];
    if (auto f = receive(b, 4, what)) return f;
    status = get_u32(b);
    return {};
}

Failure DeviceSession::read_packet(uint8_t& code, const char* what) {
    LinkSource source(link_, timeout_ms_);
    code = read_reply_packet(source);
    if (code == 0 && source.last() != Io::ok) return io_failure(source.last(), what);
    return {};
}

Failure device_text(const std::string& utf8, std::string& out) {
    std::string refused;
    const auto converted = utf8_to_device(utf8, &refused);
    if (!converted)
        return fail(kUsageFailure, refused + " in \"" + utf8 +
                                       "\" has no place in the device's code page (Windows-1252): "
                                       "nothing was sent");
    out = *converted;
    return {};
}

Failure device_path(const std::string& utf8, std::string& out) {
    if (auto f = device_text(utf8, out)) return f;
    return check_device_path(out);
}

Failure DeviceSession::path_request(uint8_t code, const std::string& path) {
    std::string ansi;
    if (auto f = device_path(path, ansi)) return f;
    std::array<uint8_t, kMaxTextRequestSize> buf{};
    return send(buf.data(), encode_text_request(code, ansi, buf));
}

Failure DeviceSession::ping_run(uint8_t& code) {
    // A busy device answers HELLO with PINGs until it is ready, then with any one packet, as the
    // viewer accepts it; the viewer's cap on the run holds here too, and the run as a whole must
    // end within the time-out, however slowly the PINGs come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    HelloAnswer answer;
    while (answer.feed(code) == HelloAnswer::State::reading) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return fail(kTimeoutFailure, "the device answered HELLO only with PINGs (busy) for " +
                                             std::to_string(timeout_ms_ / 1000) + " s");
        const int saved = timeout_ms_;
        timeout_ms_ = int(left);
        Failure f = read_packet(code, "HELLO");
        timeout_ms_ = saved;
        if (f) return f;
    }
    if (answer.state() == HelloAnswer::State::refused)
        return fail(kDeviceFailure, "the device answered HELLO with more than " +
                                        std::to_string(kMaxHelloPings) +
                                        " PINGs and never became ready");
    return {};
}

Failure DeviceSession::hello() {
    // A serial device closes and reopens its port after each session and drops what arrived
    // meanwhile: HELLO is repeated each second until the time-out.
    const bool repeat = link_.serial() && !hello_once_;
    const int hello_wait = repeat               ? 1000
                           : link_.serial()     ? timeout_ms_
                           : hello_wait_ms_ > 0 ? std::min(hello_wait_ms_, timeout_ms_)
                                                : timeout_ms_;
    const int tries = repeat ? std::max(1, timeout_ms_ / hello_wait) : 1;
    uint8_t code = 0;
    for (int i = 0; i < tries; ++i) {
        link_.drain();
        if (auto f = send(command_packet(kHello).data(), kPacketSize))
            return ended(HandshakeOutcome::failed, f);
        const int saved = timeout_ms_;
        timeout_ms_ = hello_wait;
        Failure f = read_packet(code, "HELLO");
        timeout_ms_ = saved;
        if (!f) {
            if (i > 0) {
                // An earlier HELLO may still be answered: let that answer arrive and drop it.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                link_.drain();
            }
            break;
        }
        if (f.code != kTimeoutFailure || i + 1 == tries) {
            hello_silent_ = f.code == kTimeoutFailure;
            // A peer that closes on HELLO is no device server.
            return ended(
                hello_silent_ ? HandshakeOutcome::not_answering : HandshakeOutcome::refused, f);
        }
    }
    if (code == kPing) {
        // A PING run without end is a device that does not answer.
        if (auto f = ping_run(code)) return ended(HandshakeOutcome::not_answering, f);
    } else if (code != kAck) {
        return ended(
            HandshakeOutcome::refused,
            fail(kConnectionFailure, "the peer does not answer HELLO like a device server"));
    }
    return {};
}

Failure DeviceSession::handshake(const std::optional<std::string>& password) {
    return run_handshake(&password, nullptr, PaletteRule::exact);
}

Failure DeviceSession::handshake(const PasswordSource& source, PaletteRule palette) {
    return run_handshake(nullptr, &source, palette);
}

Failure DeviceSession::run_handshake(const std::optional<std::string>* password,
                                     const PasswordSource* source, PaletteRule palette) {
    using O = HandshakeOutcome;
    outcome_ = O::failed;
    palette_.clear();
    if (auto f = hello()) return f;
    if (auto f = send(command_packet(kGetDevInfo).data(), kPacketSize)) return ended(O::failed, f);
    std::array<uint8_t, kDeviceInfoBlockSize> block{};
    if (auto f = receive(block.data(), block.size(), "GETDEVINFO"))
        return ended(O::not_answering, f);
    if (!decode(block, info_))
        return ended(O::refused, fail(kDeviceFailure, "the device information block is malformed"));
    name_as_sent_ = info_.name;
    info_.name = device_to_utf8(info_.name);
    // The frame buffers of a viewer are sized from these words alone.
    if (source && !device_screen_valid(info_))
        return ended(O::refused, fail(kDeviceFailure, "the device describes a screen no viewer "
                                                      "shows"));
    if (info_.password_required) {
        if (source) {
            if (auto f = password_step(*source)) return f;
        } else {
            if (!*password)
                return ended(O::no_password, fail(kPasswordFailure, "the device needs a password"));
            // Never named in a message: the password goes in the device's code page or not at all.
            const auto ansi = utf8_to_device(**password);
            if (!ansi)
                return ended(O::no_password,
                             fail(kUsageFailure, "the password holds a character the device's "
                                                 "code page (Windows-1252) has no place for"));
            if (ansi->size() >= kPasswordSize)
                return ended(O::no_password,
                             fail(kPasswordFailure, "the password is longer than 31 characters"));
            std::array<uint8_t, kLoginRequestSize> login{};
            if (auto f = send(login.data(), encode_login_request(*ansi, login)))
                return ended(O::failed, f);
            if (auto f = login_reply())
                return ended(f.code == kTimeoutFailure    ? O::not_answering
                             : f.code == kPasswordFailure ? O::no_password
                                                          : O::closed,
                             f);
        }
    }
    if (info_.bpp < 16) {
        if (palette == PaletteRule::as_far_as_it_came) {
            if (auto f = palette_as_far_as_it_came()) return f;
        } else {
            if (auto f = send(command_packet(kGetPalette).data(), kPacketSize))
                return ended(O::failed, f);
            uint32_t marker = 0;
            if (auto f = read_status(marker, "GETPALETTE")) return ended(O::not_answering, f);
            if (marker != 0) {
                const uint32_t entries = palette_entry_count(info_.bpp);
                if (marker != kPaletteChangedMarker || entries == 0)
                    return ended(O::refused,
                                 fail(kDeviceFailure, "the palette reply is malformed"));
                std::vector<uint8_t> bytes(size_t(entries) * 4);
                if (auto f = receive(bytes.data(), bytes.size(), "GETPALETTE"))
                    return ended(O::not_answering, f);
                if (!decode_palette_entries(bytes, info_.bpp, palette_))
                    return ended(O::refused,
                                 fail(kDeviceFailure, "the palette reply is malformed"));
            }
        }
    }
    outcome_ = O::ok;
    return {};
}

Failure DeviceSession::palette_as_far_as_it_came() {
    if (send(command_packet(kGetPalette).data(), kPacketSize)) return {};
    uint32_t marker = 0;
    if (read_status(marker, "GETPALETTE") || marker == 0) return {};
    const uint32_t entries = palette_entry_count(info_.bpp);
    for (uint32_t i = 0; i < entries; ++i) {
        uint8_t b[4];
        if (receive(b, 4, "GETPALETTE")) break;
        palette_.push_back(PaletteEntry{b[0], b[1], b[2], b[3]});
    }
    return {};
}

LoginResult DeviceSession::try_login(const std::string& device_text) {
    std::array<uint8_t, kLoginRequestSize> login{};
    const size_t n =
        device_text.size() < kPasswordSize ? encode_login_request(device_text, login) : 0;
    const bool sent = n != 0 && link_.write(login.data(), n) == Io::ok;
    // The password leaves no copy behind in this frame.
    for (volatile uint8_t& b : login)
        b = 0;
    if (!sent) return LoginResult::lost;
    const int saved = timeout_ms_;
    timeout_ms_ = saved + int(kLoginDelayCapMs);
    uint8_t status[4];
    const Io io = link_.read(status, 4, timeout_ms_);
    timeout_ms_ = saved;
    if (io == Io::timeout) return LoginResult::no_answer;
    if (io != Io::ok) return LoginResult::lost;
    if (get_u32(status) == kStatusAck) return LoginResult::accepted;
    // A device that ends the session after a refusal does so right after its answer.
    constexpr int kHangUpWaitMs = 250;
    return link_.closes_within(kHangUpWaitMs) ? LoginResult::refused_last : LoginResult::refused;
}

Failure DeviceSession::password_step(const PasswordSource& source) {
    using O = HandshakeOutcome;
    LoginResult last = LoginResult::refused;
    const TryLogin tried = [this, &last](const std::string& text) {
        return last = try_login(text);
    };
    const bool accepted = source && source(tried);
    // Only the device's own answer counts, whatever the source said.
    if (accepted && last == LoginResult::accepted) return {};
    switch (last) {
    case LoginResult::no_answer:
        return ended(O::not_answering,
                     fail(kTimeoutFailure, "the device did not answer the password in time"));
    case LoginResult::refused_last:
    case LoginResult::lost:
        return ended(O::closed, fail(kConnectionFailure,
                                     "the device closed the link during the password step"));
    default:
        return ended(O::no_password, fail(kPasswordFailure, "no password was accepted"));
    }
}

Failure DeviceSession::login_reply() {
    // A refused password is answered late, later for each wrong one in a row (up to a minute):
    // the wait covers that delay on top of the usual silence limit.
    const auto asked = std::chrono::steady_clock::now();
    const int saved = timeout_ms_;
    timeout_ms_ = saved + int(kLoginDelayCapMs);
    uint32_t status = 0;
    Failure f = read_status(status, "LOGIN");
    timeout_ms_ = saved;
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - asked)
            .count();
    if (f.code == kTimeoutFailure)
        return fail(kTimeoutFailure, "the device did not answer the password within " +
                                         std::to_string(waited) +
                                         " s, although it slows guesses by at most a minute");
    if (f) return f;
    if (status == kStatusAck) return {};
    std::string why = "the device refused the password";
    if (waited >= 1)
        why += " (after " + std::to_string(waited) +
               " s: the device is slowing guesses, each wrong one in a row waits longer, up to a "
               "minute)";
    return fail(kPasswordFailure, why);
}

void DeviceSession::disconnect() {
    (void)send(command_packet(kDisconnect).data(), kPacketSize);
}

Failure DeviceSession::sysinfo(SysInfoReply& out) {
    if (auto f = send(command_packet(kSysInfo).data(), kPacketSize)) return f;
    std::array<uint8_t, kSysInfoReplySize> b{};
    if (auto f = receive(b.data(), b.size(), "SYSINFO")) return f;
    if (!decode(b, out)) return fail(kDeviceFailure, "the system information reply is malformed");
    return {};
}

Failure DeviceSession::list(const std::string& folder, std::vector<DirEntry>& out) {
    if (auto f = path_request(kGetDir, folder)) return f;
    std::vector<uint8_t> bytes(kDirListingHeadSize);
    if (auto f = receive(bytes.data(), bytes.size(), "GETDIR")) return f;
    DirListingHead head;
    if (!decode_dir_head(bytes, head))
        return fail(kDeviceFailure, "the folder listing announces more than it may hold");
    bytes.resize(kDirListingHeadSize + head.body_size());
    if (auto f = receive(bytes.data() + kDirListingHeadSize, head.body_size(), "GETDIR")) return f;
    if (!decode_dir_listing(bytes, out))
        return fail(kDeviceFailure, "the folder listing is malformed");
    for (auto& e : out)
        e.name = device_to_utf8(e.name);
    return {};
}

Failure DeviceSession::programs(std::vector<ProgramRecord>& out) {
    if (auto f = send(command_packet(kGetPrograms).data(), kPacketSize)) return f;
    uint32_t n = 0;
    if (auto f = read_status(n, "GETPROGRAMS")) return f;
    if (n > kMaxPrograms)
        return fail(kDeviceFailure, "the process list announces more than 256 records");
    std::vector<uint8_t> bytes(4 + size_t(n) * kProgramRecordSize);
    put_u32(bytes.data(), n);
    if (auto f = receive(bytes.data() + 4, bytes.size() - 4, "GETPROGRAMS")) return f;
    if (!decode_program_list(bytes, out))
        return fail(kDeviceFailure, "the process list is malformed");
    for (auto& p : out) {
        p.exe_name = device_to_utf8(p.exe_name);
        p.window_title = device_to_utf8(p.window_title);
    }
    return {};
}

Failure DeviceSession::remove(const std::string& path) {
    if (auto f = path_request(kDeleteFile, path)) return f;
    uint32_t status = 0;
    if (auto f = read_status(status, "DELETEFILE")) return f;
    if (status != kStatusAck) return fail(kDeviceFailure, "the device could not delete " + path);
    return {};
}

Failure DeviceSession::capabilities(link::LinkCapabilities& out) {
    if (capabilities_) {
        out = *capabilities_;
        return {};
    }
    const auto query = link::capability_query();
    if (auto f = send(query.data(), query.size())) return f;
    std::array<uint8_t, link::kCapabilityHeadSize> head{};
    if (auto f = receive(head.data(), kPacketSize, "CAPABILITIES")) return f;
    const std::span<const uint8_t, 4> first(head.data(), 4);
    link::LinkCapabilities caps;
    switch (link::classify_capability_answer(first)) {
    case link::CapabilityAnswer::ack:
        break; // the catalogue alone
    case link::CapabilityAnswer::record: {
        if (auto f = receive(head.data() + 4, 4, "CAPABILITIES")) return f;
        const auto n =
            link::capability_body_length(std::span<const uint8_t, 4>(head.data() + 4, 4));
        if (!n) return fail(kDeviceFailure, "the device's capability record is malformed");
        std::vector<uint8_t> body(*n);
        if (auto f = receive(body.data(), body.size(), "CAPABILITIES")) return f;
        caps = link::decode_capability_body(body);
        uint8_t code = 0;
        if (auto f = read_packet(code, "PING")) return f;
        if (code != kAck) return fail(kDeviceFailure, "the device did not answer PING");
        break;
    }
    case link::CapabilityAnswer::other:
        return fail(kDeviceFailure, "the device answered CAPABILITIES with something else");
    }
    capabilities_ = caps;
    out = caps;
    return {};
}

Failure DeviceSession::choose_tile_frames(bool& chosen) {
    chosen = false;
    link::LinkCapabilities caps;
    if (auto f = capabilities(caps)) return f;
    if (!caps.has(link::kCapTileFrames)) return {};
    std::array<uint8_t, kPacketSize + 4> b{};
    put_command_packet(b.data(), link::kFrameCoding);
    put_u32(b.data() + kPacketSize, link::kCodingTiles);
    if (auto f = send(b.data(), b.size())) return f;
    uint32_t status = 0;
    if (auto f = read_status(status, "FRAMECODING")) return f;
    chosen = status == kStatusAck;
    return {};
}

Failure DeviceSession::make_folder(const std::string& path) {
    link::LinkCapabilities caps;
    if (auto f = capabilities(caps)) return f;
    if (!caps.has(link::kCapNewFolderPath))
        return fail(kDeviceFailure, "the device cannot make folders (it has no request for it)");
    if (auto f = path_request(kNewFolder, path)) return f;
    uint32_t status = 0;
    if (auto f = read_status(status, "NEWFOLDER")) return f;
    if (status != kStatusAck)
        return fail(kDeviceFailure, "the device could not make the folder " + path);
    return {};
}

Failure DeviceSession::rename(const std::string& from, const std::string& to) {
    std::string ansi_from, ansi_to;
    if (auto f = device_path(from, ansi_from)) return f;
    if (auto f = device_path(to, ansi_to)) return f;
    std::array<uint8_t, kRenameRequestSize> b{};
    if (auto f = send(b.data(), encode_rename_request(ansi_from, ansi_to, b))) return f;
    uint32_t status = 0;
    if (auto f = read_status(status, "RENAME")) return f;
    if (status != kStatusAck)
        return fail(kDeviceFailure, "the device could not rename " + from + " to " + to);
    return {};
}

Failure DeviceSession::input(const InputEvent& e) {
    std::array<uint8_t, kInputEventSize> b{};
    encode(e, b);
    return send(b.data(), b.size());
}

Failure DeviceSession::launch(const std::string& program) {
    return path_request(kLaunch, program);
}

size_t DeviceSession::paste_limit() const {
    return link::paste_limit(info_);
}

Failure DeviceSession::paste(const std::string& utf8) {
    std::string text;
    if (auto f = device_text(utf8, text)) return f;
    if (text.size() > paste_limit())
        return fail(kUsageFailure, "the text is longer than the device takes (" +
                                       std::to_string(paste_limit()) + " bytes)");
    std::vector<uint8_t> b(paste_request_size(text));
    return send(b.data(), encode_paste_request(text, b));
}

Failure DeviceSession::activate(uint32_t window) {
    const auto b = word_request(kActivate, window);
    return send(b.data(), b.size());
}

Failure DeviceSession::kill(uint32_t process_id) {
    const auto b = word_request(kKillProcess, process_id);
    return send(b.data(), b.size());
}

Failure DeviceSession::bare(uint8_t code) {
    return send(command_packet(code).data(), kPacketSize);
}

Failure DeviceSession::resync() {
    if (auto f = send(command_packet(kResync).data(), kPacketSize)) return f;
    uint8_t code = 0;
    if (auto f = read_packet(code, "RESYNC")) return f;
    if (code != kAck) return fail(kDeviceFailure, "the device did not acknowledge RESYNC");
    return {};
}

Failure DeviceSession::ping() {
    if (auto f = send(command_packet(kPing).data(), kPacketSize)) return f;
    uint8_t code = 0;
    if (auto f = read_packet(code, "PING")) return f;
    if (code != kAck) return fail(kDeviceFailure, "the device did not answer PING");
    return {};
}

Failure DeviceSession::frame(uint8_t request, size_t payload_bound, std::vector<uint8_t>& out) {
    if (auto f = send(command_packet(request).data(), kPacketSize)) return f;
    out.resize(kFrameHeaderSize);
    if (auto f = receive(out.data(), kFrameHeaderSize, "frame")) return f;
    const FrameHeader h = decode_frame_header(out.data());
    if (h.header_size != kFrameHeaderSize)
        return fail(kDeviceFailure, "the frame header is malformed");
    if (h.data_length > payload_bound)
        return fail(kDeviceFailure, "the frame is longer than the screen allows");
    out.resize(kFrameHeaderSize + h.data_length);
    return receive(out.data() + kFrameHeaderSize, h.data_length, "frame");
}

} // namespace orv::client
