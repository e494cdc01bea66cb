// A slot's Link as the client core's byte stream, for the thread that holds its read side: each
// read is one exchange of the link whose deadline is the read's time-out, so a device that
// trickles its bytes is held to it as to the link's own silence limit.
#pragma once

#include "client/byte_stream.h"
#include "viewer/session/link_win.h"

namespace orv::session {

class LinkStream final : public orv::client::ByteStream {
  public:
    explicit LinkStream(Link& link) : link_(link) {}

    orv::client::Io write(const uint8_t* data, size_t n) override {
        return link_.send_message(data, n) == n ? orv::client::Io::ok : orv::client::Io::closed;
    }
    orv::client::Io read(uint8_t* data, size_t n, int timeout_ms) override {
        if (n == 0) return orv::client::Io::ok;
        // A wait beyond the silence limit (a refused password answered late) raises the limit
        // for this read alone.
        const DWORD usual = link_.silence_limit_ms();
        const DWORD ms = timeout_ms > 0 ? DWORD(timeout_ms) : usual;
        if (ms > usual) link_.set_idle_round_limit((ms + 9) / 10);
        size_t got = 0;
        bool silent = false;
        {
            Link::Exchange exchange(link_, ms);
            got = link_.receive(data, n);
            silent = exchange.silent();
        }
        if (ms > usual) link_.set_idle_round_limit(usual / 10);
        if (got == n) return orv::client::Io::ok;
        return silent && !link_.aborted() ? orv::client::Io::timeout : orv::client::Io::closed;
    }
    void drain() override { link_.discard_pending(0); }
    bool serial() const override { return is_handle_kind(link_.link_kind()); }
    orv::link::SourceKind source_kind() const override { return link_.kind(); }
    bool closes_within(int ms) override { return link_.closes_within(DWORD(ms)); }

  private:
    Link& link_;
};

} // namespace orv::session
