// Reading and writing one pixel of a raw row at depths 1, 4, 8, 16 and 24 (palette index, 5-6-5
// word or blue-green-red triple as one value). Internal to the imaging library; used where a
// per-pixel loop is clearer than a per-depth one and speed does not matter.
#pragma once

#include <cstdint>

namespace orv::img {

inline uint32_t get_pixel(const uint8_t* row, int x, int depth) {
    switch (depth) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    case 8:
        return row[x];
    case 16:
        return uint32_t(row[2 * x] | row[2 * x + 1] << 8);
    default:
        return uint32_t(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
    }
}

inline void set_pixel(uint8_t* row, int x, int depth, uint32_t v) {
    switch (depth) {
    case 1: {
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = uint8_t(v ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        break;
    }
    case 4: {
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = uint8_t((row[x >> 1] & ~(15 << shift)) | (v & 15) << shift);
        break;
    }
    case 8:
        row[x] = uint8_t(v);
        break;
    case 16:
        row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
        break;
    default:
        row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8),
                row[3 * x + 2] = uint8_t(v >> 16);
        break;
    }
}

} // namespace orv::img
