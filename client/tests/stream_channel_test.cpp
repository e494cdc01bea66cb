// The transfer job's channel over a byte stream: a whole reply, a silent device, a reply that
// stops part way, a link that closes; after a lost link nothing more goes to the stream.
#include "client/stream_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

namespace orv::client {
namespace {

// Each read takes the next scripted outcome; an `ok` read is filled with 0x5A.
class ScriptedStream final : public ByteStream {
  public:
    std::deque<Io> reads;
    std::vector<int> timeouts;
    size_t writes = 0, drains = 0;
    bool write_fails = false;

    Io write(const uint8_t*, size_t) override {
        ++writes;
        return write_fails ? Io::closed : Io::ok;
    }
    Io read(uint8_t* d, size_t n, int timeout_ms) override {
        timeouts.push_back(timeout_ms);
        if (reads.empty()) return Io::timeout;
        const Io io = reads.front();
        reads.pop_front();
        if (io == Io::ok) std::memset(d, 0x5A, n);
        return io;
    }
    void drain() override { ++drains; }
    bool serial() const override { return false; }
};

TEST(StreamChannel, RepliesSilenceAndBrokenLinks) {
    struct Case {
        const char* what;
        std::vector<Io> reads;
        ChannelIo result;
        Io lost;
    } cases[] = {
        {"whole reply", {Io::ok, Io::ok}, ChannelIo::ok, Io::ok},
        {"silent device", {Io::timeout}, ChannelIo::broken, Io::timeout},
        {"closed at once", {Io::closed}, ChannelIo::broken, Io::closed},
        {"stops part way", {Io::ok, Io::timeout}, ChannelIo::short_data, Io::ok},
        {"closes part way", {Io::ok, Io::closed}, ChannelIo::broken, Io::closed},
    };
    for (const Case& c : cases) {
        ScriptedStream s;
        s.reads.assign(c.reads.begin(), c.reads.end());
        StreamChannel ch(s, 4000);
        uint8_t buf[8] = {};
        EXPECT_EQ(ch.receive(buf), c.result) << c.what;
        EXPECT_EQ(ch.lost_reason(), c.lost) << c.what;
        for (int t : s.timeouts) {
            EXPECT_EQ(t, 4000) << c.what;
        }
        if (c.result == ChannelIo::ok) {
            EXPECT_EQ(buf[7], 0x5A) << c.what;
        }
        // Once lost, the channel refuses without touching the stream.
        const size_t reads_seen = s.timeouts.size();
        EXPECT_EQ(ch.send(buf), c.lost == Io::ok) << c.what;
        EXPECT_EQ(s.writes, c.lost == Io::ok ? 1u : 0u) << c.what;
        if (c.lost != Io::ok) {
            EXPECT_EQ(ch.receive(buf), ChannelIo::broken) << c.what;
            EXPECT_EQ(s.timeouts.size(), reads_seen) << c.what;
        }
    }
}

TEST(StreamChannel, AFailedWriteLosesTheLink) {
    ScriptedStream s;
    s.write_fails = true;
    StreamChannel ch(s, 1000);
    const uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_FALSE(ch.send(b));
    EXPECT_EQ(ch.lost_reason(), Io::closed);
    ch.discard_pending();
    EXPECT_EQ(s.drains, 1u);
}

} // namespace
} // namespace orv::client
