// The transfer job's channel over a byte stream (see stream_channel.h).
#include "client/stream_channel.h"

namespace orv::client {

bool StreamChannel::send(std::span<const uint8_t> bytes) {
    if (lost()) return false;
    if (link_.write(bytes.data(), bytes.size()) != Io::ok) lost_ = Io::closed;
    return !lost();
}

ChannelIo StreamChannel::receive(std::span<uint8_t> out) {
    if (lost()) return ChannelIo::broken;
    if (out.empty()) return ChannelIo::ok;
    // The first byte tells a silent device from a slow reply.
    Io io = link_.read(out.data(), 1, timeout_ms_);
    if (io == Io::ok && out.size() > 1) {
        io = link_.read(out.data() + 1, out.size() - 1, timeout_ms_);
        if (io == Io::timeout) return ChannelIo::short_data;
    }
    if (io != Io::ok) {
        lost_ = io;
        return ChannelIo::broken;
    }
    return ChannelIo::ok;
}

} // namespace orv::client
