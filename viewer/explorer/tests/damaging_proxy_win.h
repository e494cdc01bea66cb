// A test proxy between a viewer link and the device server on loopback TCP that relays every byte
// both ways and, when armed, flips one byte of one direction's stream at a chosen distance from
// the moment it was armed: a chunk damaged on the wire, as a noisy line would damage it.
//
// It accepts connections one after another (a connect that is retried reaches it again) and
// relays each until either side closes. Threads: the proxy's own thread relays; arm() and
// damaged() may be called from any thread.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace orv::explorer::testing {

enum class Toward : uint8_t { device, viewer };

class DamagingProxy {
  public:
    explicit DamagingProxy(uint16_t device_port);
    ~DamagingProxy();
    DamagingProxy(const DamagingProxy&) = delete;
    DamagingProxy& operator=(const DamagingProxy&) = delete;

    // The loopback port to connect to; 0 when the proxy could not listen.
    uint16_t port() const { return port_; }
    // The byte `offset` bytes after this call in the stream toward `to` is flipped (once).
    void arm(Toward to, uint64_t offset);
    // How many bytes have been flipped so far.
    int damaged() const { return damaged_; }

  private:
    void run();
    void relay(SOCKET viewer, SOCKET device);
    // Forwards what `from` has to `to`, damaging it when armed for that direction.
    bool pass(SOCKET from, SOCKET to, Toward toward);

    uint16_t device_port_;
    uint16_t port_ = 0;
    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<bool> stop_{false};
    std::atomic<int> damaged_{0};
    // Armed direction (+1: device, +2: viewer, 0: none) and the bytes still to pass before the
    // flip.
    std::atomic<int> armed_{0};
    std::atomic<uint64_t> countdown_{0};
    std::thread thread_;
};

} // namespace orv::explorer::testing
