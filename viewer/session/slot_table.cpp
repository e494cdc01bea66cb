// Reservation, claim and release of connection slots.
#include "viewer/session/slot_table.h"

namespace orv::session {

std::optional<uint32_t> SlotTable::reserve() {
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        if (records_[i].name[0] != 0) continue;
        uint32_t expected = 0;
        if (reserved_[i].compare_exchange_strong(expected, 1)) return i;
    }
    return std::nullopt;
}

void SlotTable::abandon(uint32_t slot) {
    if (slot >= kSlotCount) return;
    records_[slot].name[0] = 0;
    reserved_[slot] = 0;
}

void SlotTable::claim(uint32_t slot, std::string_view device_name) {
    if (slot >= kSlotCount) return;
    reserved_[slot] = 1;
    // A device that reports an empty name still occupies the slot.
    records_[slot].set_device_name(device_name.empty() ? std::string_view("?") : device_name);
}

void SlotTable::release(uint32_t slot) {
    if (slot >= kSlotCount) return;
    records_[slot].name[0] = 0;
    reserved_[slot] = 0;
    uint32_t n = open_windows_.load();
    while (n > 0 && !open_windows_.compare_exchange_weak(n, n - 1)) {
    }
}

bool SlotTable::in_use(uint32_t slot) const {
    return slot < kSlotCount && records_[slot].name[0] != 0;
}

bool SlotTable::reserved(uint32_t slot) const {
    return slot < kSlotCount && (reserved_[slot].load() != 0 || records_[slot].name[0] != 0);
}

} // namespace orv::session
