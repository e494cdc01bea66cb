// The viewer's table of 256 connection slots.
//
// A slot is in use while its record's device name is non-empty (the handshake writes the name).
// Between reservation by an establishment flow and the handshake the name is still empty, so each
// slot also carries a reserved flag: reserve() never hands out a reserved slot, which keeps an
// inbound accept from taking the slot a connecting dialog holds. The table is allocated once and
// lives as long as the program; reserve, abandon and release are called on the GUI thread, in_use
// from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "client/connection_record.h"

namespace orv::session {

constexpr uint32_t kSlotCount = 256;

class SlotTable {
  public:
    // The lowest slot that is neither named nor reserved, now reserved; nullopt when all 256 are
    // taken (the caller refuses the connection).
    std::optional<uint32_t> reserve();
    // A flow that did not reach a successful handshake gives its slot back (name cleared too).
    void abandon(uint32_t slot);
    // Marks the slot in use under the device's name (the handshake's last step).
    void claim(uint32_t slot, std::string_view device_name);
    // The device window is gone: clears the name and the reservation and counts one window less.
    void release(uint32_t slot);
    bool in_use(uint32_t slot) const;
    bool reserved(uint32_t slot) const;

    void window_opened() { open_windows_.fetch_add(1); }
    uint32_t open_windows() const { return open_windows_.load(); }

    client::ConnectionRecord& record(uint32_t slot) { return records_[slot % kSlotCount]; }
    const client::ConnectionRecord& record(uint32_t slot) const {
        return records_[slot % kSlotCount];
    }

  private:
    std::array<client::ConnectionRecord, kSlotCount> records_{};
    std::array<std::atomic<uint32_t>, kSlotCount> reserved_{};
    std::atomic<uint32_t> open_windows_{0};
};

} // namespace orv::session
