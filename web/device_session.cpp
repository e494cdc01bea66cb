// The viewer's side of one device session (see device_session.h).
#include "web/device_session.h"

#include "link/commands.h"
#include "link/handshake_rules.h"
#include "link/packet.h"
#include "link/requests.h"

#include <array>
#include <cstring>

namespace orv::web {

using Io = client::ChannelIo;

namespace {

// How long a device may take to answer HELLO before it counts as held by another viewer.
constexpr int kHelloTimeoutMs = 3000;
// A frame's header: the device gives up on a capture after 1000 ms and sends nothing then.
constexpr int kFrameTimeoutMs = 5000;

} // namespace

DeviceSession::DeviceSession(std::unique_ptr<LinkStream> stream) : stream_(std::move(stream)) {}

bool DeviceSession::send(std::span<const uint8_t> bytes) {
    if (lost_) return false;
    if (!stream_->send(bytes)) lost_ = true;
    return !lost_;
}

bool DeviceSession::send_packet(uint8_t code) {
    const auto p = link::command_packet(code);
    return send(p);
}

Io DeviceSession::receive(std::span<uint8_t> out, int timeout_ms) {
    if (lost_) return Io::broken;
    const Io io = stream_->receive(out, timeout_ms);
    if (io == Io::broken) lost_ = true;
    return io;
}

uint8_t DeviceSession::read_packet(int timeout_ms) {
    std::array<uint8_t, link::kPacketSize> b{};
    if (receive(b, timeout_ms) != Io::ok) return 0;
    return link::packet_code(b.data());
}

std::optional<uint32_t> DeviceSession::read_word(int timeout_ms) {
    std::array<uint8_t, 4> b{};
    if (receive(b, timeout_ms) != Io::ok) return std::nullopt;
    return link::get_u32(b.data());
}

std::optional<bool> DeviceSession::status_request(std::span<const uint8_t> request) {
    if (!send(request)) return std::nullopt;
    const auto w = read_word();
    if (!w) return std::nullopt;
    return *w == link::kStatusAck;
}

Greeting DeviceSession::greet(const std::string& password) {
    if (!send_packet(link::kHello)) return Greeting::lost;
    link::HelloAnswer hello;
    while (hello.state() == link::HelloAnswer::State::reading) {
        std::array<uint8_t, link::kPacketSize> b{};
        const Io io = receive(b, kHelloTimeoutMs);
        if (io == Io::broken) return Greeting::lost;
        if (io != Io::ok) return Greeting::no_answer;
        hello.feed(link::packet_code(b.data()));
    }
    if (hello.state() != link::HelloAnswer::State::accepted) return Greeting::not_a_device;

    std::array<uint8_t, link::kDeviceInfoBlockSize> block{};
    if (!send_packet(link::kGetDevInfo)) return Greeting::lost;
    if (receive(block, kReplyTimeoutMs) != Io::ok)
        return lost_ ? Greeting::lost : Greeting::no_answer;
    if (!link::decode(block, info_) || !link::device_screen_valid(info_))
        return Greeting::not_a_device;
    const auto kind = frame_kind_for_depth(info_.bpp);
    if (!kind) return Greeting::not_a_device;
    kind_ = *kind;

    if (info_.password_required) {
        std::array<uint8_t, link::kLoginRequestSize> login{};
        if (password.empty() || !link::encode_login_request(password, login))
            return Greeting::password_refused;
        if (!send(login)) return Greeting::lost;
        const auto w = read_word(kReplyTimeoutMs + int(link::kLoginDelayCapMs));
        if (!w) return Greeting::lost;
        if (*w != link::kStatusAck) return Greeting::password_refused;
    }

    // The capability question: an ACK alone, or the record and then the ACK.
    if (!send(link::capability_query())) return Greeting::lost;
    std::array<uint8_t, 4> first{};
    if (receive(first, kReplyTimeoutMs) != Io::ok) return Greeting::lost;
    if (link::classify_capability_answer(first) == link::CapabilityAnswer::record) {
        std::array<uint8_t, 4> len{};
        if (receive(len, kReplyTimeoutMs) != Io::ok) return Greeting::lost;
        const auto body_length = link::capability_body_length(len);
        if (!body_length) return Greeting::not_a_device;
        std::vector<uint8_t> body(*body_length);
        if (receive(body, kReplyTimeoutMs) != Io::ok || read_packet(kReplyTimeoutMs) != link::kAck)
            return Greeting::lost;
        caps_ = link::decode_capability_body(body);
    } else if (link::classify_capability_answer(first) != link::CapabilityAnswer::ack) {
        return Greeting::not_a_device;
    }

    pitch_ = link::frame_row_bytes(kind_, info_.width);
    reference_.assign(pitch_ * info_.height, 0);
    payload_.resize(link::frame_payload_bound(kind_, info_.width, info_.height));
    decoder_ = std::make_unique<link::FrameDecoder>(payload_.size());
    if (info_.bpp < 16 && !read_palette()) return Greeting::lost;
    return resync() ? Greeting::ok : Greeting::lost;
}

bool DeviceSession::read_palette() {
    if (!send_packet(link::kGetPalette)) return false;
    const auto marker = read_word();
    if (!marker) return false;
    if (*marker == 0) return true;
    std::vector<uint8_t> bytes(4 * link::palette_entry_count(info_.bpp));
    if (receive(bytes, kReplyTimeoutMs) != Io::ok) return false;
    std::vector<link::PaletteEntry> entries;
    if (link::decode_palette_entries(bytes, info_.bpp, entries)) palette_ = std::move(entries);
    return true;
}

bool DeviceSession::resync() {
    std::fill(reference_.begin(), reference_.end(), 0);
    if (!send_packet(link::kResync)) return false;
    return read_packet(kReplyTimeoutMs) == link::kAck;
}

std::optional<Rect> DeviceSession::next_frame(std::vector<uint8_t>& rgba) {
    if (!send_packet(link::kGetFrame)) return std::nullopt;
    std::array<uint8_t, link::kFrameHeaderSize> head{};
    const Io io = receive(head, kFrameTimeoutMs);
    if (io != Io::ok) {
        // A capture the device could not finish sends nothing; a silent link is a lost one.
        lost_ = true;
        return std::nullopt;
    }
    const link::CheckedHeader checked =
        decoder_->check_header(kind_, head.data(), info_.width, info_.height);
    const link::FrameHeader& h = checked.header();
    const bool readable = checked.status() == link::FrameStatus::ok ||
                          checked.status() == link::FrameStatus::bad_region;
    if (!readable) {
        // The stream has lost its place: the rest of this frame cannot be found.
        lost_ = true;
        return std::nullopt;
    }
    if (h.data_length > 0 &&
        receive(std::span(payload_.data(), h.data_length), kFrameTimeoutMs) != Io::ok) {
        lost_ = true;
        return std::nullopt;
    }
    frame_bytes_ += link::kFrameHeaderSize + h.data_length;
    std::optional<link::FrameRegion> changed;
    const link::PictureView ref{reference_.data(), pitch_, info_.width, info_.height};
    const link::FrameStatus st = checked.status() == link::FrameStatus::ok
                                     ? decoder_->decode(checked, payload_.data(), ref, &changed)
                                     : checked.status();
    if (st != link::FrameStatus::ok) {
        if (!resync()) return std::nullopt;
        return Rect{};
    }
    if (!changed) return Rect{};
    const Rect r = region_rect(*changed, width(), height());
    if (!r.empty()) {
        const link::ConstPictureView pic{reference_.data(), pitch_, info_.width, info_.height};
        rgba.resize(size_t(width()) * height() * 4);
        picture_to_rgba(kind_, pic, palette_, r, rgba.data());
    }
    return r;
}

bool DeviceSession::send_input(const link::InputEvent& e) {
    std::array<uint8_t, link::kInputEventSize> b{};
    link::encode(e, b);
    return send(b);
}

bool DeviceSession::paste(const std::string& utf8) {
    // The device reads 8-bit text: characters beyond one byte become '?'.
    std::string text;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        if (c < 0x80) {
            text += char(c);
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            const unsigned cp = ((c & 0x1F) << 6) | (uint8_t(utf8[i + 1]) & 0x3F);
            text += cp < 256 ? char(cp) : '?';
            i += 2;
        } else {
            text += '?';
            i += 1;
            while (i < utf8.size() && (uint8_t(utf8[i]) & 0xC0) == 0x80)
                ++i;
        }
    }
    std::vector<uint8_t> b(link::kPacketSize + 4 + text.size());
    link::put_command_packet(b.data(), link::kPaste);
    link::put_u32(b.data() + 4, uint32_t(text.size()));
    std::memcpy(b.data() + 8, text.data(), text.size());
    return send(b);
}

std::optional<std::vector<link::DirEntry>> DeviceSession::list(const std::string& folder) {
    std::array<uint8_t, link::kMaxTextRequestSize> req{};
    const size_t n = link::encode_text_request(link::kGetDir, folder, req);
    if (!n || !send(std::span(req.data(), n))) return std::nullopt;
    std::vector<uint8_t> listing(link::kDirListingHeadSize);
    if (receive(listing, kReplyTimeoutMs) != Io::ok) return std::nullopt;
    link::DirListingHead head;
    if (!link::decode_dir_head(listing, head)) {
        stream_->discard_pending();
        return std::nullopt;
    }
    listing.resize(link::kDirListingHeadSize + head.body_size());
    if (receive(std::span(listing).subspan(link::kDirListingHeadSize), kReplyTimeoutMs) != Io::ok)
        return std::nullopt;
    std::vector<link::DirEntry> entries;
    if (!link::decode_dir_listing(listing, entries)) return std::nullopt;
    return entries;
}

std::optional<bool> DeviceSession::rename(const std::string& from, const std::string& to) {
    std::array<uint8_t, link::kRenameRequestSize> req{};
    if (!link::encode_rename_request(from, to, req)) return false;
    return status_request(req);
}

std::optional<bool> DeviceSession::remove(const std::string& path) {
    std::array<uint8_t, link::kMaxTextRequestSize> req{};
    const size_t n = link::encode_text_request(link::kDeleteFile, path, req);
    if (!n) return false;
    return status_request(std::span(req.data(), n));
}

std::optional<bool> DeviceSession::new_folder(const std::string& path) {
    if (!caps_.has(link::kCapNewFolderPath)) return std::nullopt;
    std::array<uint8_t, link::kMaxTextRequestSize> req{};
    const size_t n = link::encode_text_request(link::kNewFolder, path, req);
    if (!n) return false;
    return status_request(std::span(req.data(), n));
}

std::optional<link::SysInfoReply> DeviceSession::sysinfo() {
    if (!send_packet(link::kSysInfo)) return std::nullopt;
    std::array<uint8_t, link::kSysInfoReplySize> b{};
    link::SysInfoReply r;
    if (receive(b, kReplyTimeoutMs) != Io::ok || !link::decode(b, r)) return std::nullopt;
    return r;
}

std::optional<std::vector<link::ProgramRecord>> DeviceSession::programs() {
    if (!send_packet(link::kGetPrograms)) return std::nullopt;
    const auto n = read_word();
    if (!n || *n > link::kMaxPrograms) {
        stream_->discard_pending();
        return std::nullopt;
    }
    std::vector<uint8_t> b(4 + size_t(*n) * link::kProgramRecordSize);
    link::put_u32(b.data(), *n);
    if (receive(std::span(b).subspan(4), kReplyTimeoutMs) != Io::ok) return std::nullopt;
    std::vector<link::ProgramRecord> list;
    if (!link::decode_program_list(b, list)) return std::nullopt;
    return list;
}

bool DeviceSession::kill(uint32_t pid) {
    std::array<uint8_t, 8> b{};
    link::put_command_packet(b.data(), link::kKillProcess);
    link::put_u32(b.data() + 4, pid);
    return send(b);
}

bool DeviceSession::activate(uint32_t window) {
    std::array<uint8_t, 8> b{};
    link::put_command_packet(b.data(), link::kActivate);
    link::put_u32(b.data() + 4, window);
    return send(b);
}

} // namespace orv::web
