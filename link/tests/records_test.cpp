// Link records: golden layouts, round trips, text bounds, and parsers refusing hostile input.
#include "link/records.h"

#include "link/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::link {
namespace {

std::vector<uint8_t> bytes_of(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int x : v)
        out.push_back(uint8_t(x));
    return out;
}

TEST(Texts, FixedTextIsTruncatedTerminatedAndPadded) {
    uint8_t buf[8];
    ByteWriter w(buf, sizeof buf);
    put_fixed_text(w, "abcdefghij", 5);
    put_fixed_text(w, "xy", 3);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), bytes_of({'a', 'b', 'c', 'd', 0, 'x', 'y', 0}));
    ByteReader r(buf, 8);
    EXPECT_EQ(get_fixed_text(r, 5), "abcd");
    EXPECT_EQ(get_fixed_text(r, 3), "xy");
}

TEST(Texts, FixedTextWithoutTerminatorReadsAtMostWidthMinusOne) {
    const uint8_t field[4] = {'a', 'b', 'c', 'd'};
    ByteReader r(field, 4);
    EXPECT_EQ(get_fixed_text(r, 4), "abc");
    EXPECT_TRUE(r.ok());
}

TEST(Texts, CountedTextCountsItsZero) {
    uint8_t buf[32];
    ByteWriter w(buf, sizeof buf);
    put_counted_text(w, "\\Windows\\calc.exe");
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.size(), 4u + 18u);
    EXPECT_EQ(get_u32(buf), 18u);
    EXPECT_EQ(buf[21], 0);
    ByteReader r(buf, w.size());
    EXPECT_EQ(get_counted_text(r), "\\Windows\\calc.exe");
    EXPECT_TRUE(r.ok());
}

TEST(Texts, CountedTextBoundAtLimitAndOnePast) {
    std::vector<uint8_t> buf(4 + 300, 'p');
    for (uint32_t len : {256u, 257u}) {
        put_u32(buf.data(), len);
        buf[4 + len - 1] = 0;
        ByteReader r(buf);
        std::string s = get_counted_text(r, kMaxPathText);
        if (len == 256) {
            EXPECT_TRUE(r.ok());
            EXPECT_EQ(s.size(), 255u);
        } else {
            EXPECT_EQ(r.error(), ByteError::too_long);
        }
    }
    std::vector<uint8_t> out(600);
    ByteWriter w(out);
    put_counted_text(w, std::string(255, 'x'));
    EXPECT_TRUE(w.ok());
    put_counted_text(w, std::string(256, 'x'));
    EXPECT_FALSE(w.ok());
}

TEST(Texts, CountedTextLongerThanInputIsShort) {
    const uint8_t in[] = {10, 0, 0, 0, 'a', 'b'};
    ByteReader r(in, sizeof in);
    get_counted_text(r);
    EXPECT_EQ(r.error(), ByteError::short_input);
}

TEST(DeviceInfoBlock, GoldenLayoutWithPasswordMarker) {
    DeviceInfoBlock v;
    v.bpp = 2;
    v.width = 240; // rotated 2-bit screen: given as the user sees it
    v.height = 320;
    v.orientation = 270;
    v.fixed_address = 1;
    v.tag = 0xA1B2C3D4;
    v.name = "Panel7";
    v.password_required = true;
    std::vector<uint8_t> out(kDeviceInfoBlockSize + 10, 0xEE);
    ASSERT_EQ(encode(v, out), kDeviceInfoBlockSize);
    const uint32_t words[] = {2, 240, 320, 270, 2, 80, 48, 0, 0x400, 1, 0xA1B2C3D4};
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(get_u32(&out[i * 4]), words[i]) << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&out[44]), 7), std::string("Panel7\0", 7));
    for (size_t i = 50; i < 300; ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[300], '*');
    for (size_t i = 301; i < 332; ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[332], 0xEE);

    DeviceInfoBlock back;
    ASSERT_TRUE(decode(std::span(out).first(kDeviceInfoBlockSize), back));
    EXPECT_EQ(back.name, "Panel7");
    EXPECT_TRUE(back.password_required);
    EXPECT_EQ(back.tag, 0xA1B2C3D4u);
    EXPECT_EQ(back.orientation, 270u);

    v.password_required = false;
    encode(v, out);
    for (size_t i = 300; i < 332; ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_FALSE(decode(std::span(out).first(331), back));
    EXPECT_EQ(encode(v, std::span(out).first(331)), 0u);
}

TEST(DeviceInfoBlock, LongNameIsCutTo255Characters) {
    DeviceInfoBlock v;
    v.name = std::string(400, 'n');
    std::vector<uint8_t> out(kDeviceInfoBlockSize);
    ASSERT_EQ(encode(v, out), kDeviceInfoBlockSize);
    EXPECT_EQ(out[44 + 255], 0);
    DeviceInfoBlock back;
    ASSERT_TRUE(decode(out, back));
    EXPECT_EQ(back.name, std::string(255, 'n'));
}

TEST(Palette, ReplyForms) {
    uint8_t out[4 + 16 * 4];
    EXPECT_EQ(encode_palette_reply({}, out), 4u);
    EXPECT_EQ(get_u32(out), 0u);
    std::vector<PaletteEntry> grey(16);
    for (int i = 0; i < 16; ++i)
        grey[i] = {uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0};
    ASSERT_EQ(encode_palette_reply(grey, out), sizeof out);
    EXPECT_EQ(get_u32(out), kPaletteChangedMarker);
    EXPECT_EQ(out[4 + 15 * 4], 255);
    std::vector<PaletteEntry> back;
    ASSERT_TRUE(decode_palette_entries(std::span(out).subspan(4), 4, back));
    EXPECT_EQ(back, grey);
    EXPECT_FALSE(decode_palette_entries(std::span(out).subspan(5), 4, back)); // one byte short
    EXPECT_FALSE(decode_palette_entries(out, 16, back)); // no palette at 16 bits
    EXPECT_EQ(palette_entry_count(8), 256u);
    EXPECT_EQ(palette_entry_count(16), 0u);
}

TEST(SysInfoReply, GoldenOffsets) {
    SysInfoReply v;
    v.os_major = 5;
    v.os_minor = 2;
    v.os_build = 1235;
    v.total_physical = 0x04000000;
    v.processor_type = 2577;
    v.processors = 1;
    v.memory_load = 37;
    v.platform = kPlatformNt;
    uint8_t out[kSysInfoReplySize + 1];
    ASSERT_EQ(encode(v, out), kSysInfoReplySize);
    EXPECT_EQ(get_u32(out + 8), 1235u);
    EXPECT_EQ(get_u32(out + 12), 0x04000000u);
    EXPECT_EQ(get_u32(out + 36), 2577u);
    EXPECT_EQ(bytes_of({out[40], out[41], out[42], out[43], out[44], out[45], out[46], out[47]}),
              bytes_of({255, 255, 0, 1, 37, 2, 0, 0}));
    SysInfoReply back;
    ASSERT_TRUE(decode(std::span(out).first(kSysInfoReplySize), back));
    EXPECT_EQ(back.memory_load, 37);
    EXPECT_EQ(back.os_build, 1235u);
    EXPECT_EQ(back.platform, kPlatformNt);
}

TEST(DirectoryListing, GoldenTwoEntries) {
    DirListingBuilder b(4096);
    ASSERT_TRUE(b.add({0x20, 10, 0x11111111, 0x01D00000, "a.txt"}));
    ASSERT_TRUE(b.add({0x20, 0, 0, 0, "b"}));
    std::vector<uint8_t> out(b.size());
    ASSERT_EQ(b.finish(out), 8u + 40u + 8u);
    EXPECT_EQ(get_u32(&out[0]), 2u); // n
    EXPECT_EQ(get_u32(&out[4]), 8u); // S
    EXPECT_EQ(get_u32(&out[8 + 4]), 10u);
    EXPECT_EQ(get_u32(&out[8 + 8]), 0u);
    EXPECT_EQ(get_u32(&out[8 + 12]), 0x11111111u);
    EXPECT_EQ(get_u32(&out[8 + 16]), 0x01D00000u);
    EXPECT_EQ(get_u32(&out[28 + 8]), 6u); // name offset of the second record
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 48, out.end()),
              bytes_of({'a', '.', 't', 'x', 't', 0, 'b', 0}));

    std::vector<DirEntry> back;
    ASSERT_TRUE(decode_dir_listing(out, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "a.txt");
    EXPECT_EQ(back[0].size, 10u);
    EXPECT_EQ(back[1].name, "b");
}

TEST(DirectoryListing, EmptyIsEightZeroBytes) {
    DirListingBuilder b(64);
    uint8_t out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(b.finish(out), 8u);
    EXPECT_EQ(get_u32(out), 0u);
    EXPECT_EQ(get_u32(out + 4), 0u);
    std::vector<DirEntry> back(3);
    ASSERT_TRUE(decode_dir_listing(out, back));
    EXPECT_TRUE(back.empty());
}

TEST(DirectoryListing, BuilderCutsAtAWholeEntryForTheOutputBuffer) {
    // Room for the head, two records and exactly the names "aa\0" "bb\0".
    DirListingBuilder b(8 + 2 * 20 + 6);
    EXPECT_TRUE(b.add({0, 0, 0, 0, "aa"}));
    EXPECT_TRUE(b.add({0, 0, 0, 0, "bb"}));
    EXPECT_FALSE(b.add({0, 0, 0, 0, ""}));
    EXPECT_FALSE(b.add({0, 0, 0, 0, "c"})); // nothing after the cut
    EXPECT_TRUE(b.cut());
    EXPECT_EQ(b.count(), 2u);
    std::vector<uint8_t> out(b.size());
    ASSERT_EQ(b.finish(out), out.size());
    std::vector<DirEntry> back;
    ASSERT_TRUE(decode_dir_listing(out, back));
    EXPECT_EQ(back.size(), 2u);
}

TEST(DirectoryListing, BuilderCutsAtTheNamesBlockBoundExactly) {
    DirListingBuilder b(size_t(8) << 20);
    const std::string name(255, 'f'); // 256 bytes with its zero
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(b.add({0, 0, 0, 0, name})) << i; // exactly 65536
    EXPECT_FALSE(b.add({0, 0, 0, 0, ""}));
    std::vector<uint8_t> out(b.size());
    ASSERT_EQ(b.finish(out), 8u + 256u * 20u + 65536u);
    EXPECT_EQ(get_u32(&out[4]), 65536u);
    std::vector<DirEntry> back;
    ASSERT_TRUE(decode_dir_listing(out, back));
    EXPECT_EQ(back.size(), 256u);
}

std::vector<uint8_t> listing(uint32_t n, uint32_t s, std::vector<uint32_t> offsets,
                             std::string names) {
    std::vector<uint8_t> out(8 + 20 * offsets.size() + names.size());
    put_u32(&out[0], n);
    put_u32(&out[4], s);
    for (size_t i = 0; i < offsets.size(); ++i)
        put_u32(&out[8 + 20 * i + 8], offsets[i]);
    std::copy(names.begin(), names.end(), out.begin() + 8 + 20 * offsets.size());
    return out;
}

TEST(DirectoryListing, ParserRefusesHostileListings) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    const Case cases[] = {
        {"valid", listing(2, 4, {0, 2}, "a\0b\0"s), true},
        {"offset at S", listing(2, 4, {0, 4}, "a\0b\0"s), false},
        {"offset far away", listing(1, 2, {0xFFFFFFF0}, "a\0"s), false},
        {"name without zero", listing(1, 2, {0}, "ab"s), false},
        {"S beyond the received bytes", listing(1, 9, {0}, "a\0"s), false},
        {"more records than received", listing(3, 4, {0, 2}, "a\0b\0"s), false},
        {"more entries than name bytes", listing(3, 2, {0, 0, 0}, "a\0"s), false},
        {"names sharing one text", listing(2, 4, {0, 0}, "abc\0"s), false},
        {"second name inside the first", listing(2, 4, {0, 1}, "abc\0"s), false},
        {"names filling the block exactly", listing(2, 6, {0, 4}, "abc\0d\0"s), true},
        {"S past the bound", listing(1, kMaxNamesBlock + 1, {0}, "a\0"s), false},
        {"n past the bound", listing(0xFFFFFFFF, 4, {}, ""s), false},
        {"head only, short", bytes_of({1, 0, 0, 0}), false},
    };
    for (const Case& c : cases) {
        std::vector<DirEntry> back;
        EXPECT_EQ(decode_dir_listing(c.bytes, back), c.ok) << c.what;
    }
}

TEST(DirectoryListing, HeadDecoderBoundsTheBodyBeforeItIsRead) {
    DirListingHead head;
    EXPECT_TRUE(decode_dir_head(listing(2, 8, {}, ""), head));
    EXPECT_EQ(head.body_size(), 48u);
    EXPECT_TRUE(decode_dir_head(listing(kMaxDirEntries, kMaxNamesBlock, {}, ""), head));
    EXPECT_FALSE(decode_dir_head(listing(0, kMaxNamesBlock + 1, {}, ""), head));
    EXPECT_FALSE(decode_dir_head(listing(9, 8, {}, ""), head));
}

TEST(ProgramRecord, LayoutAndList) {
    std::vector<ProgramRecord> progs = {{0x1234, 0x5678, "calc.exe", "Calculator"},
                                        {7, 0, std::string(200, 'e'), ""}};
    std::vector<uint8_t> out(4 + 2 * kProgramRecordSize);
    ASSERT_EQ(encode_program_list(progs, out), out.size());
    EXPECT_EQ(get_u32(&out[0]), 2u);
    EXPECT_EQ(get_u32(&out[4]), 0x1234u);
    EXPECT_EQ(get_u32(&out[8]), 0x5678u);
    EXPECT_EQ(out[12], 'c');
    EXPECT_EQ(out[4 + 132], 'C');
    EXPECT_EQ(out[4 + 256 + 8 + 123], 0); // long name cut to 123 characters
    std::vector<ProgramRecord> back;
    ASSERT_TRUE(decode_program_list(out, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].window_title, "Calculator");
    EXPECT_EQ(back[1].exe_name, std::string(123, 'e'));

    put_u32(&out[0], 3); // claims more than arrived
    EXPECT_FALSE(decode_program_list(out, back));
    std::vector<uint8_t> huge = {1, 1, 0, 0}; // 257 programs: past the table
    EXPECT_FALSE(decode_program_list(huge, back));
}

TEST(ChunkHeader, RequestAndReplyLayouts) {
    ChunkHeader req{kWriteBlock, 0xDEAD, 3, 100, 32768, 0xCAFEF00D, kChunkCompressed, 0};
    uint8_t out[kChunkHeaderSize];
    ASSERT_EQ(encode(req, out), kChunkHeaderSize);
    EXPECT_EQ(bytes_of({out[0], out[1], out[2], out[3]}), bytes_of({0x6C, 0xFF, 0x6C, 0x11}));
    EXPECT_EQ(get_u32(out + 12), 100u);
    EXPECT_EQ(get_u32(out + 20), 0xCAFEF00Du);
    ChunkHeader back;
    ASSERT_TRUE(decode(out, back));
    EXPECT_EQ(back.code, kWriteBlock);
    EXPECT_EQ(back.raw_length, 32768u);
    EXPECT_TRUE(chunk_lengths_valid(back));

    ChunkHeader reply = req;
    reply.code = 0;
    encode(reply, out);
    EXPECT_EQ(bytes_of({out[0], out[1], out[2], out[3]}), bytes_of({0, 0, 0, 0}));
    ChunkHeader tail;
    ASSERT_TRUE(decode_chunk_tail(std::span(out).subspan(4), tail));
    EXPECT_EQ(tail.handle, 0xDEADu);
    EXPECT_FALSE(decode(std::span(out).first(31), back));
}

TEST(ChunkHeader, LengthRules) {
    struct Case {
        uint32_t p, r, flags;
        bool ok;
    };
    for (Case c :
         {Case{32768, 32768, 0, true}, Case{32769, 32769, 0, false}, Case{10, 32768, 1, true},
          Case{10, 32768, 0, false}, Case{0, 0, 0, true}, Case{100, 32769, 1, false}}) {
        ChunkHeader h;
        h.payload_length = c.p;
        h.raw_length = c.r;
        h.flags = c.flags;
        EXPECT_EQ(chunk_lengths_valid(h), c.ok) << c.p << " " << c.r << " " << c.flags;
    }
}

TEST(InputEvent, MouseAndKeyLayouts) {
    uint8_t out[8];
    ASSERT_EQ(encode(InputEvent::mouse(kMouseDown, 120, -2), out), 8u);
    EXPECT_EQ(bytes_of({out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]}),
              bytes_of({0x54, 0xFF, 0x54, 0x11, 120, 0, 0xFE, 0xFF}));
    InputEvent back;
    ASSERT_TRUE(decode(out, back));
    EXPECT_EQ(back.x(), 120);
    EXPECT_EQ(int16_t(back.y()), -2);
    encode(InputEvent::key(kKeyDown, 13, 1), out);
    EXPECT_EQ(bytes_of({out[4], out[5], out[6], out[7]}), bytes_of({13, 1, 0, 0}));
    ASSERT_TRUE(decode(out, back));
    EXPECT_EQ(back.vk(), 13);

    const uint8_t not_input[] = {0x61, 0xFF, 0x61, 0x11, 0, 0, 0, 0};
    EXPECT_FALSE(decode(not_input, back));
    const uint8_t broken[] = {0x54, 0xFF, 0x55, 0x11, 0, 0, 0, 0};
    EXPECT_FALSE(decode(broken, back));
}

TEST(Discovery, RequestAndReply) {
    EXPECT_TRUE(is_discovery_request(bytes_of({'U', 0, 7, 9})));
    EXPECT_FALSE(is_discovery_request(bytes_of({'U', 0, 0})));
    EXPECT_FALSE(is_discovery_request(bytes_of({'U', 0, 0, 0, 0})));
    EXPECT_FALSE(is_discovery_request(bytes_of({'V', 0, 0, 0})));

    DiscoveryReply v;
    v.request = {'U', 0, 7, 9};
    v.name = "Scanner";
    v.password_required = true;
    std::vector<uint8_t> out(kDiscoveryReplySize);
    ASSERT_EQ(encode(v, out), kDiscoveryReplySize);
    EXPECT_EQ(bytes_of({out[0], out[1], out[2], out[3]}), bytes_of({'U', 0, 7, 9}));
    EXPECT_EQ(out[4], 'S');
    EXPECT_EQ(out[256], '*');
    for (size_t i = 257; i < 288; ++i)
        ASSERT_EQ(out[i], 0);
    DiscoveryReply back;
    ASSERT_TRUE(decode(out, back));
    EXPECT_EQ(back.name, "Scanner");
    EXPECT_TRUE(back.password_required);
    out.push_back(0);
    EXPECT_FALSE(decode(out, back)); // 289 bytes
    out.pop_back();
    out[0] = 'X';
    EXPECT_FALSE(decode(out, back));
}

} // namespace
} // namespace orv::link
