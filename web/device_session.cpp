// The console's side of one device session (see device_session.h).
#include "web/device_session.h"

#include "link/commands.h"
#include "link/handshake_rules.h"

#include <algorithm>

namespace orv::web {

using client::Failure;
using client::Io;

DeviceSession::DeviceSession(std::unique_ptr<client::ByteStream> stream, int timeout_ms)
    : stream_(std::move(stream)), core_(*stream_, timeout_ms), channel_(*stream_, timeout_ms) {
    core_.set_hello_wait_ms(kHelloWaitMs);
}

bool DeviceSession::survive(const Failure& f) {
    if (!f) return true;
    if (f.code == client::kConnectionFailure || f.code == client::kTimeoutFailure) {
        lost_ = true;
        return false;
    }
    if (f.code == client::kDeviceFailure) stream_->drain();
    return true;
}

std::optional<bool> DeviceSession::answer(const Failure& f) {
    if (!f) return true;
    if (!survive(f)) return std::nullopt;
    return false;
}

Greeting DeviceSession::refuse(Greeting g, const Failure& f) {
    reason_ = f.message;
    lost_ = true;
    return g;
}

Greeting DeviceSession::greet(const std::string& password) {
    const std::optional<std::string> kept =
        password.empty() ? std::nullopt : std::optional<std::string>(password);
    if (auto f = core_.handshake(kept)) {
        if (core_.hello_silent()) return refuse(Greeting::no_answer, f);
        switch (f.code) {
        case client::kPasswordFailure:
        case client::kUsageFailure: // a kept password the device's code page cannot hold
            return refuse(Greeting::password_refused, f);
        case client::kDeviceFailure:
            return refuse(Greeting::not_a_device, f);
        default:
            return refuse(Greeting::lost, f);
        }
    }
    const link::DeviceInfoBlock& i = info();
    const auto shape = client::main_shape(i);
    if (!link::device_screen_valid(i) || !shape || !frames_.size_for(*shape))
        return refuse(Greeting::not_a_device,
                      client::fail(client::kDeviceFailure, "a screen the console cannot show"));
    if (auto f = core_.capabilities(caps_)) return refuse(Greeting::lost, f);
    if (auto f = core_.choose_tile_frames(tiles_)) return refuse(Greeting::lost, f);
    if (!resync())
        return refuse(Greeting::lost,
                      client::fail(client::kConnectionFailure, "the device did not take RESYNC"));
    return Greeting::ok;
}

bool DeviceSession::resync() {
    const Failure f = frames_.resync();
    if (f) lost_ = true;
    return !f;
}

std::optional<Rect> DeviceSession::next_frame(std::vector<uint8_t>& rgba) {
    if (lost_) return std::nullopt;
    // A capture the device could not finish sends nothing: a silent link is a lost one, and so
    // is a header that has lost its place in the stream.
    // A damaged frame is answered with RESYNC by the store: both ends start again from zeros.
    bool changed = false;
    if (auto f = frames_.poll(changed)) {
        lost_ = true;
        return std::nullopt;
    }
    frame_bytes_ += frames_.last_frame_bytes();
    const auto& region = frames_.last_region();
    if (!region) return Rect{};
    const Rect r = region_rect(*region, width(), height());
    if (!r.empty()) {
        rgba.resize(size_t(width()) * height() * 4);
        frames_.region_rgba(core_.palette(), *region, rgba.data());
    }
    return r;
}

bool DeviceSession::send_input(const link::InputEvent& e) {
    return survive(core_.input(e)) && !lost();
}

bool DeviceSession::paste(const std::string& utf8) {
    const Failure f = core_.paste(utf8);
    survive(f);
    return !f;
}

std::optional<std::vector<link::DirEntry>> DeviceSession::list(const std::string& folder) {
    std::vector<link::DirEntry> entries;
    if (auto f = core_.list(folder, entries)) {
        survive(f);
        return std::nullopt;
    }
    return entries;
}

std::optional<bool> DeviceSession::rename(const std::string& from, const std::string& to) {
    return answer(core_.rename(from, to));
}

std::optional<bool> DeviceSession::remove(const std::string& path) {
    return answer(core_.remove(path));
}

std::optional<bool> DeviceSession::new_folder(const std::string& path) {
    if (!caps_.has(link::kCapNewFolderPath)) return std::nullopt;
    return answer(core_.make_folder(path));
}

std::optional<link::SysInfoReply> DeviceSession::sysinfo() {
    link::SysInfoReply r;
    if (auto f = core_.sysinfo(r)) {
        survive(f);
        return std::nullopt;
    }
    return r;
}

std::optional<std::vector<link::ProgramRecord>> DeviceSession::programs() {
    std::vector<link::ProgramRecord> list;
    if (auto f = core_.programs(list)) {
        survive(f);
        return std::nullopt;
    }
    return list;
}

bool DeviceSession::kill(uint32_t pid) {
    return survive(core_.kill(pid)) && !lost();
}

bool DeviceSession::activate(uint32_t window) {
    return survive(core_.activate(window)) && !lost();
}

} // namespace orv::web
