// The transfer job's channel over a client's byte stream, as orv and the web console use it.
//
// A reply of which nothing arrives within the link's time-out, or a link that closes, is a lost
// link: the job ends, and the channel refuses every later exchange without touching the stream.
// A reply that starts and then stops part way is a failed exchange the job may try again.
// One thread uses a channel at a time (the job's).
#pragma once

#include "client/byte_stream.h"
#include "client/transfer_channel.h"

namespace orv::client {

class StreamChannel final : public TransferChannel {
  public:
    StreamChannel(ByteStream& link, int timeout_ms) : link_(link), timeout_ms_(timeout_ms) {}

    bool send(std::span<const uint8_t> bytes) override;
    ChannelIo receive(std::span<uint8_t> out) override;
    void discard_pending() override { link_.drain(); }

    // Whether the link was given up, and why: Io::timeout (the device fell silent) or
    // Io::closed (the link broke); Io::ok while it holds.
    bool lost() const { return lost_ != Io::ok; }
    Io lost_reason() const { return lost_; }

  private:
    ByteStream& link_;
    int timeout_ms_;
    Io lost_ = Io::ok;
};

} // namespace orv::client
