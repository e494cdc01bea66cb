// LZW coder: golden streams, the width-change and table-full points of both flavours, the fast
// encoder against a textbook encoder, round trips, output bounds and hostile decoder input.
#include "link/lzw.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace orv::link {
namespace {

using Bytes = std::vector<uint8_t>;

// Textbook encoder straight from the algorithm, with a map as string table. It records the
// width each code was written with so that tests can find the width-change points.
struct RefCode {
    unsigned code, width;
    unsigned next_after; // next free code after the code was written and its string entered
};

struct RefStream {
    Bytes bytes;
    std::vector<RefCode> codes;
};

RefStream reference_encode(const LzwParams& p, const Bytes& sym) {
    const bool g = p.variant == LzwVariant::G;
    const unsigned clear = 1u << p.root, limit = g ? 4096 : 4095;
    RefStream rs;
    size_t bitpos = 0;
    if (p.prefix) {
        rs.bytes = {0x00, uint8_t(p.root + 1)};
        bitpos = 16;
    }
    unsigned width = p.root + 1, maxcode = (1u << width) - 1, next = clear + 2;
    std::map<std::pair<unsigned, unsigned>, unsigned> table;
    auto put = [&](unsigned code, unsigned w) {
        for (unsigned k = 0; k < w; ++k, ++bitpos) {
            const unsigned bit = g ? (code >> k) & 1 : (code >> (w - 1 - k)) & 1;
            if (rs.bytes.size() <= bitpos / 8) rs.bytes.push_back(0);
            if (bit)
                rs.bytes[bitpos / 8] |= uint8_t(g ? 1u << (bitpos % 8) : 0x80u >> (bitpos % 8));
        }
        rs.codes.push_back({code, w, next});
    };
    auto grows = [&] { return g ? next > maxcode : next >= maxcode; };
    put(clear, width);
    unsigned prefix = sym[0];
    for (size_t i = 1; i < sym.size(); ++i) {
        const unsigned s = sym[i];
        auto it = table.find({prefix, s});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix, width);
        if (grows()) {
            ++width;
            maxcode = 2 * maxcode + 1;
        }
        if (next < limit) {
            table[{prefix, s}] = next++;
            rs.codes.back().next_after = next;
        } else {
            table.clear();
            put(clear, 12);
            width = p.root + 1;
            maxcode = (1u << width) - 1;
            next = clear + 2;
        }
        prefix = s;
    }
    put(prefix, width);
    if (grows() && width < 12) ++width;
    put(clear + 1, width);
    const size_t length = p.extra_byte ? bitpos / 8 + 1 : (bitpos + 7) / 8;
    rs.bytes.resize(length, 0);
    return rs;
}

Bytes encode(const LzwParams& p, const Bytes& sym, size_t cap = 0) {
    static LzwEncoder enc;
    Bytes out(cap ? cap : sym.size() * 2 + 64);
    const auto r = lzw_encode(enc, p, sym.data(), sym.size(), out.data(), out.size());
    EXPECT_EQ(r.status, LzwStatus::ok);
    out.resize(r.length);
    return out;
}

Bytes decode(const LzwParams& p, const Bytes& in, size_t count, LzwStatus want = LzwStatus::ok) {
    static LzwDecoder dec;
    Bytes out(count);
    const auto r = dec.decode(p, in.data(), in.size(), out.data(), out.size());
    EXPECT_EQ(r.status, want);
    out.resize(r.produced);
    return out;
}

// Inputs that exercise runs, repeats and table resets.
Bytes make_input(unsigned kind, size_t n, unsigned root, uint32_t seed) {
    std::mt19937 rng(seed);
    const unsigned mask = (1u << root) - 1;
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) {
        switch (kind) {
        case 0:
            v[i] = uint8_t(rng() & mask);
            break; // noise
        case 1:
            v[i] = 0;
            break; // one long run
        case 2:
            v[i] = (rng() % 10 == 0) ? uint8_t(rng() & mask) : 0;
            break; // delta: ~90 % zeros
        case 3:
            v[i] = uint8_t(((i / 7) % 3) & mask);
            break; // short runs
        default:
            v[i] = uint8_t((i * 31 / 13) & mask);
            break; // ramps
        }
    }
    return v;
}

TEST(Lzw, GoldenStreamOfFourZeroNibbles) {
    const Bytes got = encode(kLzwFrameG, {0, 0, 0, 0});
    EXPECT_EQ(got, (Bytes{0x00, 0x05, 0x10, 0x48, 0x10, 0x01}));
    EXPECT_EQ(decode(kLzwFrameG, got, 4), (Bytes{0, 0, 0, 0}));
}

TEST(Lzw, OneSixteenBitPixelGivesFourCodes) {
    // Two byte symbols: clear, first byte, second byte, end; 36 bits, so 36 / 8 + 1 = 5 bytes.
    const auto rs = reference_encode(kLzwFrameT, {0x12, 0x34});
    ASSERT_EQ(rs.codes.size(), 4u);
    EXPECT_EQ(rs.codes[1].code, 0x12u);
    EXPECT_EQ(rs.codes[2].code, 0x34u);
    EXPECT_EQ(rs.codes[3].code, 257u);
    EXPECT_EQ(encode(kLzwFrameT, {0x12, 0x34}), rs.bytes);
    EXPECT_EQ(rs.bytes.size(), 5u);
}

TEST(Lzw, DataLengthIncludesAZeroByteOnAByteBoundary) {
    // Root 4: clear + one symbol + end = 15 bits plus 16 prefix bits = 31; root 8 T: 27 bits.
    // Eight 5-bit codes end on a byte boundary: 16 + 40 = 56 bits -> 8 bytes.
    const Bytes sym = {1, 2, 3, 4, 5, 6};
    const auto rs = reference_encode(kLzwFrameG, sym);
    ASSERT_EQ(rs.codes.size(), 8u);
    EXPECT_EQ(encode(kLzwFrameG, sym), rs.bytes);
    EXPECT_EQ(rs.bytes.size(), 8u);
    EXPECT_EQ(rs.bytes.back(), 0);
    LzwParams exact = kLzwFrameG;
    exact.extra_byte = false;
    EXPECT_EQ(encode(exact, sym).size(), 7u);
}

struct WidthCase {
    const char* name;
    LzwParams params;
    unsigned entered; // the first wider code is written right after this code was entered
    unsigned narrow, wide;
};

void PrintTo(const WidthCase& c, std::ostream* os) {
    *os << c.name;
}

class LzwWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(LzwWidth, FirstWiderCodeFollowsTheNamedEntry) {
    const auto& c = GetParam();
    const Bytes sym = make_input(0, 20000, c.params.root, 7);
    const auto rs = reference_encode(c.params, sym);
    bool found = false;
    for (size_t k = 1; k < rs.codes.size() && !found; ++k) {
        if (rs.codes[k].width == c.wide) {
            found = true;
            EXPECT_EQ(rs.codes[k - 1].width, c.narrow);
            // The code before the first wide one is the one whose string became `entered`.
            EXPECT_EQ(rs.codes[k - 1].next_after, c.entered + 1);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(encode(c.params, sym), rs.bytes);
    EXPECT_EQ(decode(c.params, rs.bytes, sym.size()), sym);
}

INSTANTIATE_TEST_SUITE_P(Points, LzwWidth,
                         ::testing::Values(WidthCase{"G4", kLzwFrameG, 32, 5, 6},
                                           WidthCase{"G8", LzwParams{LzwVariant::G, 8, true, true},
                                                     512, 9, 10},
                                           WidthCase{"T", kLzwFrameT, 511, 9, 10}),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(Lzw, TableFullWritesA12BitClearAndFallsBack) {
    struct Case {
        LzwParams p;
        unsigned last_entry, first_width;
    };
    for (const Case& c :
         {Case{kLzwFrameG, 4095, 5}, Case{kLzwFrameT, 4094, 9}, Case{lzw_gif(8), 4095, 9}}) {
        const Bytes sym = make_input(0, 60000, c.p.root, 11);
        const auto rs = reference_encode(c.p, sym);
        const unsigned clear = 1u << c.p.root;
        size_t k = 1;
        while (k < rs.codes.size() && rs.codes[k].code != clear)
            ++k;
        ASSERT_LT(k + 1, rs.codes.size());
        EXPECT_EQ(rs.codes[k].width, 12u);
        EXPECT_EQ(rs.codes[k - 1].next_after, c.last_entry + 1); // nothing entered: full
        EXPECT_EQ(rs.codes[k - 1].width, 12u);
        EXPECT_EQ(rs.codes[k + 1].width, c.first_width);
        EXPECT_EQ(encode(c.p, sym), rs.bytes);
        EXPECT_EQ(decode(c.p, rs.bytes, sym.size()), sym);
    }
}

TEST(Lzw, FastEncoderMatchesTextbookEncoder) {
    const LzwParams params[] = {kLzwFrameG,
                                kLzwFrameT,
                                lzw_gif(2),
                                lzw_gif(3),
                                lzw_gif(8),
                                kLzwTiff,
                                LzwParams{LzwVariant::T, 4, false, true}};
    for (const auto& p : params) {
        for (unsigned kind = 0; kind < 5; ++kind) {
            for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(100), size_t(70000)}) {
                const Bytes sym = make_input(kind, n, p.root, unsigned(n + kind));
                const auto rs = reference_encode(p, sym);
                EXPECT_EQ(encode(p, sym), rs.bytes) << int(p.variant) << p.root << kind << n;
                EXPECT_EQ(decode(p, rs.bytes, sym.size()), sym) << int(p.variant) << kind << n;
            }
        }
    }
}

TEST(Lzw, RowsPutOneByOneGiveTheSameStream) {
    const Bytes sym = make_input(2, 30000, 8, 3);
    LzwEncoder enc;
    Bytes out(sym.size() * 2);
    enc.begin(kLzwFrameT, out.data(), out.size());
    for (size_t i = 0; i < sym.size(); i += 240)
        enc.put(sym.data() + i, std::min<size_t>(240, sym.size() - i));
    const auto r = enc.finish();
    ASSERT_EQ(r.status, LzwStatus::ok);
    out.resize(r.length);
    EXPECT_EQ(out, reference_encode(kLzwFrameT, sym).bytes);

    // Nibbles from packed bytes, high nibble first.
    const Bytes packed = {0x12, 0x30, 0x00, 0xF0};
    Bytes out2(64);
    enc.begin(kLzwFrameG, out2.data(), out2.size());
    enc.put_nibbles(packed.data(), 7);
    const auto r2 = enc.finish();
    out2.resize(r2.length);
    EXPECT_EQ(out2, reference_encode(kLzwFrameG, {1, 2, 3, 0, 0, 0, 0xF}).bytes);
}

TEST(Lzw, RepeatedSymbolsGiveTheSameStreamAsTheirBytes) {
    // Runs handed over as (symbol, count) mixed with plain rows, across table resets.
    for (const LzwParams& p : {kLzwFrameG, kLzwFrameT, lzw_gif(2)}) {
        std::mt19937 rng(p.root);
        LzwEncoder enc;
        Bytes all, out(400000);
        enc.begin(p, out.data(), out.size());
        for (int k = 0; k < 300; ++k) {
            if (rng() % 2) {
                const uint8_t s = uint8_t(rng() % 3 == 0 ? rng() & ((1u << p.root) - 1) : 0);
                const size_t n = rng() % 4 == 0 ? rng() % 20000 : rng() % 40;
                enc.put_repeated(s, n);
                all.insert(all.end(), n, s);
            } else {
                const Bytes row = make_input(k % 5, rng() % 300, p.root, unsigned(k));
                enc.put(row.data(), row.size());
                all.insert(all.end(), row.begin(), row.end());
            }
        }
        const auto r = enc.finish();
        ASSERT_EQ(r.status, LzwStatus::ok);
        out.resize(r.length);
        EXPECT_EQ(out, reference_encode(p, all).bytes) << p.root;
    }
}

TEST(Lzw, RewindForgetsTheSymbolsPutSinceTheMark) {
    for (const LzwParams& p : {kLzwFrameG, kLzwFrameT}) {
        const Bytes a = make_input(2, 700, p.root, 1), b = make_input(3, 900, p.root, 2);
        const Bytes c = make_input(4, 500, p.root, 3);
        Bytes ac = a;
        ac.insert(ac.end(), c.begin(), c.end());
        const Bytes want = reference_encode(p, ac).bytes;
        LzwEncoder enc;
        // With room for everything, and with so little room that putting b overflows.
        for (size_t cap : {size_t(10000), want.size()}) {
            Bytes out(cap + 8, 0xEE);
            enc.begin(p, out.data(), cap);
            enc.put(a.data(), a.size());
            const LzwMark m = enc.mark();
            enc.put(b.data(), b.size());
            enc.put(b.data(), b.size());
            ASSERT_TRUE(enc.rewind(m));
            enc.put(c.data(), c.size());
            const auto r = enc.finish();
            ASSERT_EQ(r.status, LzwStatus::ok) << cap;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + long(r.length)), want) << cap;
            EXPECT_EQ(out[cap], 0xEE);
        }
        // Across one table reset the mark still holds (the table before it is entered again);
        // across two it is refused.
        int crossed = 0;
        for (size_t len :
             {size_t(2000), size_t(6000), size_t(9000), size_t(14000), size_t(30000)}) {
            Bytes out(200000);
            enc.begin(p, out.data(), out.size());
            enc.put(a.data(), a.size());
            const LzwMark m = enc.mark();
            const Bytes noise = make_input(0, len, p.root, 4);
            enc.put(noise.data(), noise.size());
            const uint32_t resets = enc.mark().resets - m.resets;
            const bool back = enc.rewind(m);
            ASSERT_EQ(back, resets <= 1) << len;
            if (!back) continue;
            crossed += resets == 1;
            enc.put(c.data(), c.size());
            const auto r = enc.finish();
            ASSERT_EQ(r.status, LzwStatus::ok) << len;
            EXPECT_EQ(Bytes(out.begin(), out.begin() + long(r.length)), want) << len;
        }
        EXPECT_GT(crossed, 0) << p.root;
    }
}

TEST(Lzw, EncoderNeverWritesPastItsCapacity) {
    const Bytes sym = make_input(0, 5000, 8, 5);
    const Bytes full = reference_encode(kLzwFrameT, sym).bytes;
    LzwEncoder enc;
    for (size_t cap : {size_t(0), size_t(1), size_t(3), full.size() / 2, full.size() - 1}) {
        Bytes out(cap + 16, 0xA5);
        const auto r = lzw_encode(enc, kLzwFrameT, sym.data(), sym.size(), out.data(), cap);
        EXPECT_EQ(r.status, LzwStatus::does_not_fit) << cap;
        for (size_t i = cap; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xA5) << cap;
    }
    Bytes out(full.size());
    const auto r = lzw_encode(enc, kLzwFrameT, sym.data(), sym.size(), out.data(), out.size());
    EXPECT_EQ(r.status, LzwStatus::ok);
    EXPECT_EQ(out, full);
}

TEST(Lzw, EncoderRejectsBadParametersAndSymbols) {
    LzwEncoder enc;
    Bytes out(64);
    const Bytes sym = {1, 16};
    EXPECT_EQ(lzw_encode(enc, kLzwFrameG, sym.data(), 2, out.data(), 64).status,
              LzwStatus::bad_symbol);
    EXPECT_EQ(
        lzw_encode(enc, LzwParams{LzwVariant::G, 9, false, false}, sym.data(), 2, out.data(), 64)
            .status,
        LzwStatus::bad_params);
    EXPECT_EQ(
        lzw_encode(enc, LzwParams{LzwVariant::T, 8, true, false}, sym.data(), 2, out.data(), 64)
            .status,
        LzwStatus::bad_params);
}

TEST(Lzw, DecoderFailsClearlyOnHostileInput) {
    const Bytes good = encode(kLzwFrameG, {0, 0, 0, 0});
    struct Case {
        const char* name;
        LzwParams p;
        Bytes in;
        size_t count;
        LzwStatus want;
    };
    const Case cases[] = {
        {"empty", kLzwFrameG, {}, 4, LzwStatus::bad_prefix},
        {"other root", kLzwFrameG, {0x00, 0x09, 0x10}, 4, LzwStatus::bad_prefix},
        {"truncated", kLzwFrameG, Bytes(good.begin(), good.begin() + 3), 4, LzwStatus::truncated},
        // clear (16) then code 20, above the next free code 18.
        {"code above next", kLzwFrameG, {0x00, 0x05, 0x90, 0x02}, 4, LzwStatus::bad_code},
        // clear then code 18 with no previous string.
        {"string without previous", kLzwFrameG, {0x00, 0x05, 0x50, 0x02}, 4, LzwStatus::bad_code},
        {"T cut", kLzwFrameT, {0x80}, 4, LzwStatus::truncated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decode(c.p, c.in, c.count, c.want);
    }
}

TEST(Lzw, DecoderMarksEveryBlockWithANonZeroSymbol) {
    for (const LzwParams& p : {kLzwFrameG, kLzwFrameT}) {
        for (unsigned kind : {1u, 2u, 3u}) {
            Bytes sym = make_input(kind, 20000, p.root, kind);
            sym[12345] = 1; // at least one lone mark inside a zero stretch
            const Bytes stream = encode(p, sym);
            LzwDecoder dec;
            Bytes out(sym.size()), map((sym.size() + 63) / 64, 0);
            const auto r =
                dec.decode(p, stream.data(), stream.size(), out.data(), out.size(), map.data());
            ASSERT_EQ(r.status, LzwStatus::ok);
            EXPECT_EQ(out, sym);
            for (size_t i = 0; i < sym.size(); ++i)
                if (sym[i] != 0) {
                    ASSERT_EQ(map[i / 64], 1) << i;
                }
        }
    }
}

// Into an output kept all zeros the decoder writes only strings that are not zeros: the result
// must still be the symbols, and every byte outside the marked blocks zero, also when the stream
// is cut or damaged midway (the owner then zeros only the marked blocks), and the verdict and
// symbols those of the plain decoder.
TEST(Lzw, SparseDecoderGivesTheSymbolsAndLeavesZerosOutsideMarkedBlocks) {
    LzwDecoder dec;
    for (const LzwParams& p : {kLzwFrameG, kLzwFrameT}) {
        for (unsigned kind : {0u, 1u, 2u, 3u}) {
            Bytes sym = make_input(kind, 20000, p.root, kind + 7);
            sym[12345] = 1;
            const Bytes stream = encode(p, sym);
            Bytes damaged = stream;
            damaged[damaged.size() / 2] ^= 0x5A;
            struct Cut {
                const char* name;
                Bytes in;
                bool whole;
            };
            const Cut cuts[] = {
                {"whole", stream, true},
                {"cut", Bytes(stream.begin(), stream.begin() + long(stream.size() / 3)), false},
                {"damaged", damaged, false}};
            for (const auto& c : cuts) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << " kind " << kind << " root " << p.root);
                Bytes out(sym.size(), 0), map((sym.size() + 63) / 64, 0);
                const auto r = dec.decode_sparse(p, c.in.data(), c.in.size(), out.data(),
                                                 out.size(), map.data());
                // The same stream through the plain decoder: same verdict, same symbols.
                Bytes plain(sym.size());
                const auto q = dec.decode(p, c.in.data(), c.in.size(), plain.data(), plain.size());
                ASSERT_EQ(r.status, q.status);
                ASSERT_EQ(r.produced, q.produced);
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + long(r.produced), plain.begin()));
                if (c.whole) {
                    ASSERT_EQ(out, sym);
                }
                for (size_t i = 0; i < out.size(); ++i)
                    if (map[i / 64] == 0) {
                        ASSERT_EQ(out[i], 0) << i;
                    }
            }
        }
    }
}

TEST(Lzw, DecoderStopsWhenTheOutputIsFull) {
    const Bytes sym = make_input(2, 10000, 8, 9);
    const Bytes stream = encode(kLzwFrameT, sym);
    for (size_t cap : {size_t(0), size_t(1), size_t(17), size_t(9999)}) {
        const Bytes got = decode(kLzwFrameT, stream, cap);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), sym.begin())) << cap;
        EXPECT_EQ(got.size(), cap);
    }
}

} // namespace
} // namespace orv::link
