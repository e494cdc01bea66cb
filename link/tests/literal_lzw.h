// Test helper: a variant T stream of literal codes only. Each byte is its own 9-bit code and the
// table is cleared before the width would grow, so the stream is valid and about 9/8 of the raw
// size: a 16-bit picture of noise coded this way exceeds the 2WH payload a device produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::link::test {

inline std::vector<uint8_t> literal_t_stream(const std::vector<uint8_t>& symbols) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    unsigned bits = 0;
    auto put = [&](unsigned code) {
        acc = acc << 9 | code;
        for (bits += 9; bits >= 8; bits -= 8)
            out.push_back(uint8_t(acc >> (bits - 8)));
    };
    for (size_t i = 0; i < symbols.size(); ++i) {
        if (i % 250 == 0) put(256); // clear
        put(symbols[i]);
    }
    put(257); // end
    out.push_back(uint8_t(acc << (8 - bits)));
    return out;
}

} // namespace orv::link::test
