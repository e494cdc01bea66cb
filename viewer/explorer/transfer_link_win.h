// The transfer job on a connection's link: the TransferChannel over the slot's Link, and the
// entry the session thread calls when its mailbox holds a send-files or receive-files request.
//
// Threads: run_transfer runs on the slot's session thread (SessionHooks::transfer) and holds the
// link's read lock for the whole job, so no other reply is read in between; every request is
// sent whole under the write lock, so the device window's input and the explorer's direct
// commands may go out between two exchanges but never inside one. The GUI thread owns the
// TransferOrder until it hands it over and reads only its progress record (on the explorer's
// timer) and the `finished` word until the job is over.
#pragma once

#include "viewer/explorer/transfer_names.h"
#include "viewer/session/link_win.h"

#include <atomic>
#include <vector>

namespace orv::explorer {

class LinkChannel final : public TransferChannel {
  public:
    explicit LinkChannel(session::Link& link) : link_(link) {}
    bool send(std::span<const uint8_t> bytes) override;
    Io receive(std::span<uint8_t> out) override;
    void discard_pending() override;

  private:
    session::Link& link_;
    int silent_ = 0; // serial receives in a row that brought nothing
};

// One job as the explorer hands it over: filled on the GUI thread before the request is posted,
// results valid once `finished` is set.
struct TransferOrder {
    JobSettings settings;
    std::vector<TransferEntry> entries;
    TransferProgress progress;
    std::vector<FileResult> results;
    bool link_lost = false;
    std::atomic<bool> finished{false};
};

// Runs the whole job on the calling (session) thread. The order's settings decide the
// direction; `usb` is taken from the link's kind.
void run_transfer(session::Link& link, TransferOrder& order);

} // namespace orv::explorer
