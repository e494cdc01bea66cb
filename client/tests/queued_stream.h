// A byte stream for the core's tests: what a client writes is kept, and its reads are answered
// from a queue of replies in order; a read beyond the queue times out, as a silent device does.
// `read_delay` makes each read take that long, as a device that trickles its answers; the
// time-out each read was given is kept.
#pragma once

#include "client/byte_stream.h"
#include "link/packet.h"
#include "link/records.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <thread>
#include <vector>

namespace orv::client::testing {

class QueuedStream : public ByteStream {
  public:
    std::vector<uint8_t> written, replies;
    std::chrono::milliseconds read_delay{0};
    std::vector<int> read_timeouts; // the time-out of every read, in order

    Io write(const uint8_t* d, size_t n) override {
        written.insert(written.end(), d, d + n);
        return Io::ok;
    }
    Io read(uint8_t* d, size_t n, int timeout_ms) override {
        read_timeouts.push_back(timeout_ms);
        if (read_delay.count() > 0) std::this_thread::sleep_for(read_delay);
        if (replies.size() - pos_ < n) return Io::timeout;
        std::copy_n(replies.begin() + long(pos_), n, d);
        pos_ += n;
        return Io::ok;
    }
    void drain() override {}
    bool serial() const override { return false; }
    // Whether the device hangs up after a refused password.
    bool hangs_up = false;
    bool closes_within(int) override { return hangs_up; }

    void bytes(std::span<const uint8_t> b) { replies.insert(replies.end(), b.begin(), b.end()); }
    void packet(uint8_t code, int times = 1) {
        for (int i = 0; i < times; ++i)
            bytes(link::command_packet(code));
    }
    void u32(uint32_t v) {
        uint8_t b[4];
        link::put_u32(b, v);
        bytes(b);
    }
    // A device information block of a screen of `bpp` bits, width x height pixels.
    void info(uint32_t bpp, uint32_t width, uint32_t height, bool password = false) {
        link::DeviceInfoBlock b;
        b.bpp = bpp;
        b.width = width;
        b.height = height;
        b.name = "unit";
        b.password_required = password;
        std::vector<uint8_t> out(link::kDeviceInfoBlockSize);
        link::encode(b, out);
        bytes(out);
    }
    bool wrote(std::span<const uint8_t> b) const {
        return std::search(written.begin(), written.end(), b.begin(), b.end()) != written.end();
    }

  private:
    size_t pos_ = 0;
};

} // namespace orv::client::testing
