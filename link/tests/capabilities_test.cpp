// The capability question and record, byte for byte, and how an answer is told apart.
#include "link/capabilities.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::link {
namespace {

TEST(Capabilities, QueryAndRecordBytes) {
    const std::array<uint8_t, 8> query = capability_query();
    EXPECT_EQ(std::vector<uint8_t>(query.begin(), query.end()),
              (std::vector<uint8_t>{0x5A, 0xFF, 0x5A, 0x11, 0x65, 0xFF, 0x65, 0x11}));

    uint8_t out[kCapabilityHeadSize + kCapabilityBodySize];
    ASSERT_EQ(encode(LinkCapabilities{kCapabilityVersion, kCapNewFolderPath}, out), sizeof out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof out),
              (std::vector<uint8_t>{'O', 'R', 'V', 'C', 8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    uint8_t small[kCapabilityHeadSize + kCapabilityBodySize - 1];
    EXPECT_EQ(encode(LinkCapabilities{}, small), 0u);

    const LinkCapabilities back = decode_capability_body(std::span(out + 8, 8));
    EXPECT_EQ(back.version, 1u);
    EXPECT_TRUE(back.has(kCapNewFolderPath));
}

TEST(Capabilities, AnswersAreToldApart) {
    struct Case {
        const char* name;
        std::array<uint8_t, 4> first;
        CapabilityAnswer want;
    } cases[] = {
        {"an old device's ACK", {0x61, 0xFF, 0x61, 0x11}, CapabilityAnswer::ack},
        {"our record", {'O', 'R', 'V', 'C'}, CapabilityAnswer::record},
        {"a NAK packet", {0x73, 0xFF, 0x73, 0x11}, CapabilityAnswer::other},
        {"a broken ACK", {0x61, 0xFF, 0x61, 0x12}, CapabilityAnswer::other},
        {"a marker in another case", {'o', 'r', 'v', 'c'}, CapabilityAnswer::other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_capability_answer(c.first), c.want) << c.name;
}

TEST(Capabilities, BodyLengthsAreBoundedAndLaterFieldsSkipped) {
    struct Case {
        uint32_t length;
        bool taken;
    } cases[] = {{0, false},  {7, false},   {8, true},          {200, true},
                 {256, true}, {257, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        uint8_t b[4] = {uint8_t(c.length), uint8_t(c.length >> 8), uint8_t(c.length >> 16),
                        uint8_t(c.length >> 24)};
        EXPECT_EQ(capability_body_length(std::span<const uint8_t, 4>(b)).has_value(), c.taken)
            << c.length;
    }
    // A later version's longer body: the known fields are read, the rest is not looked at.
    std::vector<uint8_t> body = {2, 0, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9};
    const LinkCapabilities v = decode_capability_body(body);
    EXPECT_EQ(v.version, 2u);
    EXPECT_EQ(v.flags, kCapNewFolderPath);
    // A body cut short says nothing.
    EXPECT_EQ(decode_capability_body(std::span(body).first(6)).version, 0u);
}

} // namespace
} // namespace orv::link
