// Shared body of the two LZW fuzz targets. The first byte chooses the mode:
//   bit 4 clear: decode the rest as a hostile stream (bits 0-2: root 2..8, bit 3: the frame
//                prefix, bit 6: ask for the map of non-zero blocks, bit 7: also decode into an
//                output of zeros that only strings of non-zeros are written to, which must give
//                the same verdict and symbols and zeros outside the marked blocks) into an
//                output whose size the second byte scales;
//   bit 4 set:   take the rest as symbols, encode them and check that decoding gives them back
//                and that a too-small output is reported, never overrun.
#pragma once

#include "link/lzw.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace orv::link::fuzz {

inline void lzw_fuzz_one(LzwVariant variant, const uint8_t* data, size_t size) {
    if (size < 2) return;
    const unsigned mode = data[0], scale = data[1];
    const unsigned root = 2 + (mode & 7) % 7;
    const bool prefix = variant == LzwVariant::G && (mode & 8) != 0;
    const LzwParams p{variant, root, prefix, (mode & 32) != 0};
    data += 2;
    size -= 2;
    static LzwDecoder dec;
    if ((mode & 16) == 0) {
        std::vector<uint8_t> out(size_t(scale) * 64 + 1);
        std::vector<uint8_t> map((out.size() + 63) / 64, 0);
        const auto r =
            dec.decode(p, data, size, out.data(), out.size(), (mode & 64) ? map.data() : nullptr);
        if (r.produced > out.size()) abort();
        if (mode & 64) // every block with a non-zero symbol is marked
            for (size_t i = 0; i < r.produced; ++i)
                if (out[i] != 0 && map[i / 64] != 1) abort();
        if (mode & 128) {
            std::vector<uint8_t> sparse(out.size(), 0), smap(map.size(), 0);
            const auto s =
                dec.decode_sparse(p, data, size, sparse.data(), sparse.size(), smap.data());
            if (s.status != r.status || s.produced != r.produced) abort();
            if (std::memcmp(sparse.data(), out.data(), r.produced) != 0) abort();
            for (size_t i = 0; i < sparse.size(); ++i)
                if (sparse[i] != 0 && smap[i / 64] != 1) abort();
        }
        return;
    }
    static LzwEncoder enc;
    std::vector<uint8_t> sym(data, data + size);
    for (auto& s : sym)
        s &= uint8_t((1u << root) - 1);
    std::vector<uint8_t> stream(sym.size() * 2 + 16);
    const auto e = lzw_encode(enc, p, sym.data(), sym.size(), stream.data(), stream.size());
    if (e.status != LzwStatus::ok) abort();
    std::vector<uint8_t> back(sym.size());
    const auto d = dec.decode(p, stream.data(), e.length, back.data(), back.size());
    if (d.status != LzwStatus::ok || d.produced != sym.size() || back != sym) abort();
    // The same symbols into a buffer one byte short must fail without writing past it.
    if (e.length > 0) {
        std::vector<uint8_t> small(e.length - 1 + 8, 0xA5);
        const auto s = lzw_encode(enc, p, sym.data(), sym.size(), small.data(), e.length - 1);
        if (s.status != LzwStatus::does_not_fit) abort();
        for (size_t i = e.length - 1; i < small.size(); ++i)
            if (small[i] != 0xA5) abort();
    }
}

} // namespace orv::link::fuzz
