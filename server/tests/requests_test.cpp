// The dispatcher's payload rules: bounds of every peer-given length (exactly at the limit and one
// past it), the parsers of counted texts, input batches, pastes, write blocks and renames, and
// the paths the file handlers refuse.
#include "server/requests.h"

#include "link/commands.h"
#include "link/crc32.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace orv::server {
namespace {

std::vector<uint8_t> bytes(std::string_view s) {
    return {s.begin(), s.end()};
}

TEST(Requests, RefusedPayloadsAreSkippedOnlyWhenBounded) {
    EXPECT_EQ(refusal_for(0), Refusal::skip);
    EXPECT_EQ(refusal_for(65504), Refusal::skip);
    EXPECT_EQ(refusal_for(kMaxSkipBytes), Refusal::skip);
    EXPECT_EQ(refusal_for(kMaxSkipBytes + 1), Refusal::end_session);
    EXPECT_EQ(refusal_for(0xFFFFFFFFull * 8), Refusal::end_session);
}

TEST(Requests, LengthBoundsAtTheLimitAndOnePast) {
    EXPECT_TRUE(counted_length_fits(1000, 1000));
    EXPECT_FALSE(counted_length_fits(1001, 1000));
    EXPECT_TRUE(paste_length_fits(999, 1000)); // the text and its zero
    EXPECT_FALSE(paste_length_fits(1000, 1000));
    EXPECT_EQ(input_batch_bytes(kMaxBatchEvents, 1u << 30), size_t(kMaxBatchEvents) * 8);
    EXPECT_FALSE(input_batch_bytes(kMaxBatchEvents + 1, 1u << 30).has_value());
    EXPECT_EQ(input_batch_bytes(125, 1000), 1000u);
    EXPECT_FALSE(input_batch_bytes(126, 1000).has_value());
    EXPECT_FALSE(input_batch_bytes(0xFFFFFFFF, SIZE_MAX).has_value());
}

TEST(Requests, CountedTextEndsAtItsZeroAndMustBeShorterThanAPath) {
    EXPECT_EQ(counted_text(bytes("C:\\a.txt")), "C:\\a.txt");
    EXPECT_EQ(counted_text(bytes(std::string("ab\0cd", 5))), "ab");
    EXPECT_EQ(counted_text({}), "");
    EXPECT_EQ(counted_text(bytes(std::string(255, 'x'))), std::string(255, 'x'));
    EXPECT_FALSE(counted_text(bytes(std::string(256, 'x'))).has_value());
    auto long_then_zero = bytes(std::string(300, 'x'));
    long_then_zero[10] = 0;
    EXPECT_EQ(counted_text(long_then_zero), std::string(10, 'x'));
}

TEST(Requests, InputBatchTakesWholeEventsThatDecode) {
    std::vector<uint8_t> body(8 * 3 + 5, 0);
    link::encode(link::InputEvent::mouse(link::kMouseDown, 10, 20), {body.data(), 8});
    body[8] = 0x41; // not a packet: dropped
    link::encode(link::InputEvent::key(link::kKeyUp, 13), {body.data() + 16, 8});
    auto events = input_batch_events(body); // the 5 trailing bytes make no event
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, link::kMouseDown);
    EXPECT_EQ(events[0].x(), 10);
    EXPECT_EQ(events[1].vk(), 13);
}

TEST(Requests, PasteTextEndsAtItsZero) {
    EXPECT_EQ(paste_text(bytes("hello")), "hello");
    EXPECT_EQ(paste_text(bytes(std::string("he\0llo", 6))), "he");
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(n);
    compress(out.data(), &n, raw.data(), uLong(raw.size()));
    out.resize(n);
    return out;
}

TEST(Requests, WriteBlockDataChecksLengthsCrcAndStream) {
    std::vector<uint8_t> raw(5000);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i * 13);
    auto z = deflated(raw);
    std::vector<uint8_t> out(link::kChunkSize);
    auto header = [](const std::vector<uint8_t>& payload, uint32_t r, uint32_t flags) {
        link::ChunkHeader h;
        h.payload_length = uint32_t(payload.size());
        h.raw_length = r;
        h.crc = link::crc32(payload.data(), payload.size());
        h.flags = flags;
        return h;
    };
    auto plain = write_block_data(header(raw, 5000, 0), raw, out);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(std::vector<uint8_t>(plain->begin(), plain->end()), raw);
    auto inflated = write_block_data(header(z, 5000, 1), z, out);
    ASSERT_TRUE(inflated.has_value());
    EXPECT_EQ(std::vector<uint8_t>(inflated->begin(), inflated->end()), raw);

    struct Case {
        const char* name;
        link::ChunkHeader h;
        std::vector<uint8_t> payload;
    };
    auto bad_crc = header(raw, 5000, 0);
    bad_crc.crc ^= 1;
    auto cut = std::vector<uint8_t>(z.begin(), z.end() - 3);
    auto junk = std::vector<uint8_t>(65504, 0x5A);
    const Case cases[] = {
        {"wrong CRC", bad_crc, raw},
        {"raw length differs from an uncompressed payload", header(raw, 4999, 0), raw},
        {"stream gives fewer bytes than announced", header(z, 5001, 1), z},
        {"stream gives more bytes than announced", header(z, 4999, 1), z},
        {"stream cut short", header(cut, 5000, 1), cut},
        {"payload longer than a chunk", header(junk, 65504, 0), junk},
        {"raw length longer than a chunk", header(z, link::kChunkSize + 1, 1), z},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(write_block_data(c.h, c.payload, out).has_value()) << c.name;
}

TEST(Requests, ChunkMayStartAtMostAtTheEndOfTheFile) {
    EXPECT_TRUE(chunk_index_allowed(0, 0));
    EXPECT_FALSE(chunk_index_allowed(1, 0));
    EXPECT_TRUE(chunk_index_allowed(1, link::kChunkSize));
    EXPECT_TRUE(chunk_index_allowed(0, 5 * uint64_t(link::kChunkSize))); // a resent chunk
    EXPECT_FALSE(chunk_index_allowed(0xFFFFFFFF, link::kChunkSize));
}

TEST(Requests, RenameNeedsTwoWholeNonEmptyPaths) {
    std::vector<uint8_t> body(kRenameBodySize, 0);
    auto put = [&](size_t at, std::string_view s) {
        std::copy(s.begin(), s.end(), body.begin() + at);
    };
    put(0, "C:\\a");
    put(256, "C:\\b");
    auto p = parse_rename(body);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->from, "C:\\a");
    EXPECT_EQ(p->to, "C:\\b");
    auto unterminated = body;
    std::fill(unterminated.begin() + 256, unterminated.end(), 'r');
    EXPECT_FALSE(parse_rename(unterminated).has_value());
    auto empty_from = body;
    empty_from[0] = 0;
    EXPECT_FALSE(parse_rename(empty_from).has_value());
    EXPECT_FALSE(parse_rename({body.data(), 511}).has_value());
}

TEST(Requests, RawDeviceAndNetworkPathsAreRefused) {
    struct Case {
        std::u16string_view path;
        bool allowed;
    } cases[] = {
        {u"C:\\e2e\\file.bin", true},
        {u"\\CompactFlash\\ORV\\orv_serve.exe", true},
        {u"\\My Documents\\console.txt", true},
        {u"C:\\comics\\com10.txt", true},
        {u"\\\\.\\PhysicalDrive0", false},
        {u"\\\\?\\C:\\Windows", false},
        {u"\\\\server\\share\\x", false},
        {u"//server/share/x", false},
        {u"\\/./COM1", false},
        {u"\\??\\C:\\x", false},
        {u"C:\\temp\\NUL", false},
        {u"C:\\temp\\con.txt", false},
        {u"COM1:", false},
        {u"\\Windows\\lpt9", false},
        {u"C:\\x\\CONOUT$", false},
        {u"C:\\x\\aux .log", false},
        {u"C:\\x\\COM\u00B9", false},
        {u"\\Temp\\lpt\u00B2.txt", false},
        {u"C:\\x\\LPT\u00B3 .log", false},
        {u"C:\\x\\com0", false},
        {u"C:\\x\\COM\u00B4", true},
        {u"C:\\x\\COM\u00B91", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_allowed(c.path), c.allowed) << std::string(c.path.begin(), c.path.end());
}

} // namespace
} // namespace orv::server
