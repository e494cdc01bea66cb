// Small pure rules of the viewer's session: ActiveSync address rotation, frame pacing, the
// minimized-window rate, input batches and the bounds of request replies. Any thread may call
// these; ActiveSyncRotation is used by the GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orv::session {

// IPv4 addresses as in_addr.s_addr (first octet in the lowest byte).
constexpr uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | (uint32_t(b) << 8) | (uint32_t(c) << 16) | (uint32_t(d) << 24);
}
constexpr uint16_t kDevicePort = 1899;

// Successive ActiveSync attempts cycle 192.168.55.101, 127.0.0.1, 169.254.2.1; the first
// attempt of a program run goes to the first.
class ActiveSyncRotation {
  public:
    uint32_t next();

  private:
    uint32_t previous_ = 0;
};

// Milliseconds slept before each frame pass: 1000 / refresh, with refresh held to 1..18 so that
// a zero or absurd refresh (an inbound window opened without definitions) never divides.
uint32_t frame_interval_ms(uint32_t refresh);
// A minimized window talks to the device only on passes that are multiples of 2 x refresh.
bool minimized_pass_due(uint32_t frame_counter, uint32_t refresh);
// The 8-bit palette is checked on passes that are multiples of refresh (about once a second).
bool palette_check_due(uint32_t frame_counter, uint32_t refresh);

// Input batches: one INPUTBATCH message holds at most this many 8-byte events (1024-byte buffer).
constexpr size_t kInputEventSize = 8;
constexpr size_t kMaxBatchEvents = 127;
constexpr size_t kBatchBufferSize = 1024;
constexpr uint8_t kInputBatchCode = 0x66;

// Writes the INPUTBATCH message for the first min(127, events / 8) events into out and returns
// its length (count x 8 + 8); `taken` receives the number of events it carries.
size_t build_input_batch(std::span<const uint8_t> events, std::span<uint8_t, kBatchBufferSize> out,
                         size_t& taken);

// A directory listing header (count, names size) fits a buffer of `capacity` bytes with its
// records and names behind it. Guards against overflow of the products.
bool listing_fits(uint32_t count, uint32_t names_size, size_t capacity);

// The process list buffer holds 256 program records of 256 bytes.
constexpr uint32_t kMaxPrograms = 256;
constexpr size_t kProgramRecordSize = 256;

} // namespace orv::session
