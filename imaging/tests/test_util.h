// Helpers of the imaging tests: building BMP files in memory, reading pictures from bytes and
// writing them to bytes through a temporary file.
#pragma once

#include "imaging/convert.h"
#include "imaging/stream.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace orv::img::test {

using Buf = std::vector<uint8_t>;

inline void put16(Buf& b, unsigned v) {
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
inline void put32(Buf& b, uint32_t v) {
    put16(b, v & 0xFFFF), put16(b, v >> 16);
}

struct BmpSpec {
    int width = 1, height = 1, bits = 8;
    uint32_t compression = 0;
    bool top_down = false;
    std::vector<uint32_t> colours; // 0x00RRGGBB
    std::vector<uint32_t> masks;   // bit fields after the header
    Buf data;                      // pixel or run data as stored
};

// A BMP with a 40-byte info header.
inline Buf make_bmp(const BmpSpec& s) {
    Buf b{'B', 'M'};
    const uint32_t offset = uint32_t(54 + 4 * s.masks.size() + 4 * s.colours.size());
    put32(b, uint32_t(offset + s.data.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, uint32_t(s.width));
    put32(b, uint32_t(s.top_down ? -s.height : s.height));
    put16(b, 1);
    put16(b, unsigned(s.bits));
    put32(b, s.compression);
    put32(b, uint32_t(s.data.size()));
    put32(b, 2835), put32(b, 2835), put32(b, uint32_t(s.colours.size())), put32(b, 0);
    for (uint32_t m : s.masks)
        put32(b, m);
    for (uint32_t c : s.colours)
        put32(b, c);
    b.insert(b.end(), s.data.begin(), s.data.end());
    while (b.size() < 50)
        b.push_back(0);
    return b;
}

// Opens bytes and reads page 0 into `image`. Returns the first failing status.
inline int read_bytes(const Buf& file, ImageStream& stream, ImageRecord& image) {
    const int st = open_bytes(file.data(), file.size(), stream);
    return st != kOk ? st : read(stream, image);
}

// A scratch path of this test process alone: tests run side by side as separate processes (and
// several checkouts may test at once), so a fixed name would be written by two of them.
inline std::filesystem::path temp_file(const std::string& name) {
    static const std::string tag = std::to_string(std::random_device{}()) + "_";
    return std::filesystem::temp_directory_path() / ("orv_imaging_" + tag + name);
}

inline Buf slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Buf(std::istreambuf_iterator<char>(in), {});
}

// Writes one picture through a writing stream and returns the file's bytes (empty on failure).
inline Buf write_bytes(const ImageRecord& image, uint8_t format, int& status) {
    const auto path = temp_file("write_" + std::to_string(format) + ".out");
    ImageStream s;
    status = open_write(path, s, 0, format);
    if (status == kOk) status = write(s, image);
    close(s);
    Buf out = status == kOk ? slurp(path) : Buf{};
    std::filesystem::remove(path);
    return out;
}

// A raw owned picture of a given geometry, top row first, zero pixels.
inline void make_raw(ImageRecord& im, int width, int height, int depth) {
    im = ImageRecord{};
    im.width = width;
    im.height = height;
    im.depth = int8_t(depth);
    im.row_bytes = aligned_row_bytes(width, depth);
    im.row_order = kTopFirst;
    image_set_pixels(im, uint32_t(im.row_bytes * height));
    if (depth <= 8) image_ensure_palette(im);
}

} // namespace orv::img::test
