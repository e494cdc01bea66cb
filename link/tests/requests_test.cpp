// The viewer's request encoders: golden layouts, text cuts, small buffers and batch limits.
#include "link/requests.h"

#include "link/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <string>
#include <vector>

namespace orv::link {
namespace {

std::vector<uint8_t> packet(uint8_t c) {
    return {c, 0xFF, c, 0x11};
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> text_field(std::string s, size_t width) {
    std::vector<uint8_t> f(s.begin(), s.end());
    f.resize(width, 0);
    return f;
}

TEST(Requests, RenameIsThePacketAndTwoFixedNames) {
    std::vector<uint8_t> out(kRenameRequestSize + 10, 0xEE);
    ASSERT_EQ(encode_rename_request("\\a.txt", "\\b.txt", out), 516u);
    out.resize(516);
    EXPECT_EQ(out, packet(0x6E) + text_field("\\a.txt", 256) + text_field("\\b.txt", 256));
    // Names are cut to 255 characters and always terminated.
    ASSERT_EQ(encode_rename_request(std::string(300, 'x'), "", out), 516u);
    EXPECT_EQ(out[4 + 254], 'x');
    EXPECT_EQ(out[4 + 255], 0);
    EXPECT_EQ(out[260], 0);
}

TEST(Requests, LoginCarriesAtMost31Characters) {
    std::vector<uint8_t> out(kLoginRequestSize);
    ASSERT_EQ(encode_login_request("secret", out), 36u);
    EXPECT_EQ(out, packet(0x72) + text_field("secret", 32));
    ASSERT_EQ(encode_login_request(std::string(40, 'p'), out), 36u);
    EXPECT_EQ(out, packet(0x72) + text_field(std::string(31, 'p'), 32));
}

TEST(Requests, WordRequestsAreThePacketAndOneWord) {
    const std::pair<uint8_t, uint32_t> cases[] = {
        {kActivate, 0x00010203u}, {kKillProcess, 0xFFFFFFFEu}, {kCloseFile, 7u}};
    for (auto [code, word] : cases) {
        const auto b = word_request(code, word);
        const std::vector<uint8_t> got(b.begin(), b.end());
        const std::vector<uint8_t> word_bytes{uint8_t(word), uint8_t(word >> 8),
                                              uint8_t(word >> 16), uint8_t(word >> 24)};
        EXPECT_EQ(got, packet(code) + word_bytes);
    }
}

TEST(Requests, PasteIsACountedTextWithoutItsZero) {
    std::vector<uint8_t> out(paste_request_size("hi\r\n"));
    ASSERT_EQ(encode_paste_request("hi\r\n", out), 12u);
    const std::vector<uint8_t> body{4, 0, 0, 0, 'h', 'i', '\r', '\n'};
    EXPECT_EQ(out, packet(0x64) + body);
    std::vector<uint8_t> small(11);
    EXPECT_EQ(encode_paste_request("hi\r\n", small), 0u);
    // A 240 x 320 device holds (240 * 320 + 16) * 2 bytes, less the zero it adds.
    DeviceInfoBlock info;
    info.width = 240;
    info.height = 320;
    EXPECT_EQ(paste_limit(info), (240u * 320u + 16u) * 2u - 1u);
}

TEST(Requests, TextRequestIsACountedText) {
    struct Case {
        std::string text;
        std::vector<uint8_t> golden;
    };
    const Case cases[] = {
        {"\\Windows", packet(0x67) + std::vector<uint8_t>{9, 0, 0, 0} + text_field("\\Windows", 9)},
        {"", packet(0x67) + std::vector<uint8_t>{1, 0, 0, 0, 0}},
        {std::string("ab\0cd", 5), packet(0x67) + std::vector<uint8_t>{3, 0, 0, 0, 'a', 'b', 0}},
        {std::string(400, 'q'),
         packet(0x67) + std::vector<uint8_t>{0, 1, 0, 0} + text_field(std::string(255, 'q'), 256)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(kMaxTextRequestSize);
        const size_t n = encode_text_request(kGetDir, c.text, out);
        EXPECT_EQ(n, text_request_size(c.text));
        out.resize(n);
        EXPECT_EQ(out, c.golden) << c.text.size();
    }
}

TEST(Requests, SmallBuffersAreRefused) {
    std::vector<uint8_t> out(35);
    EXPECT_EQ(encode_login_request("pw", out), 0u);
    EXPECT_EQ(encode_rename_request("a", "b", out), 0u);
    std::vector<uint8_t> nine(9);
    EXPECT_EQ(encode_text_request(kDeleteFile, "\\x", nine), 0u);
    EXPECT_EQ(encode_text_request(kDeleteFile, "x", nine), 0u) << "needs 10 bytes";
    std::vector<uint8_t> ten(10);
    EXPECT_EQ(encode_text_request(kDeleteFile, "x", ten), 10u);
}

TEST(InputBatch, CarriesAtMost127EventsInOrder) {
    std::vector<uint8_t> events(300 * kInputEventSize);
    for (size_t i = 0; i < events.size(); ++i)
        events[i] = uint8_t(i * 13);
    std::array<uint8_t, kBatchBufferSize> out{};
    size_t taken = 0;
    size_t n = encode_input_batch(events, out, taken);
    EXPECT_EQ(taken, 127u);
    EXPECT_EQ(n, 127u * 8 + 8);
    const uint8_t head[] = {0x66, 0xFF, 0x66, 0x11, 127, 0, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 8, out.begin()));
    EXPECT_TRUE(std::equal(events.begin(), events.begin() + 127 * 8, out.begin() + 8));

    n = encode_input_batch(std::span(events).subspan(296 * 8), out, taken);
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(out[4], 4);
}

TEST(InputBatch, PartialEventsWaitAndSmallBuffersTakeWhatFits) {
    std::vector<uint8_t> events(200 * 8, 7);
    std::vector<uint8_t> out(kBatchBufferSize);
    size_t taken = 0;
    ASSERT_EQ(encode_input_batch(std::span(events).first(19), out, taken), 24u);
    EXPECT_EQ(taken, 2u);
    std::vector<uint8_t> small(30);
    ASSERT_EQ(encode_input_batch(events, small, taken), 24u);
    EXPECT_EQ(taken, 2u);
    ASSERT_EQ(encode_input_batch({}, out, taken), 8u);
    EXPECT_EQ(taken, 0u);
    const std::vector<uint8_t> empty_batch = packet(0x66) + std::vector<uint8_t>{0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), empty_batch);
}

TEST(ReplyBounds, ListingMustFitWithoutWrapping) {
    EXPECT_TRUE(dir_listing_fits({2, 8}, 8 + 40 + 8));
    EXPECT_FALSE(dir_listing_fits({2, 9}, 8 + 40 + 8));
    EXPECT_FALSE(dir_listing_fits({0xFFFFFFFF, 0xFFFFFFFF}, 1u << 20));
    EXPECT_TRUE(dir_listing_fits({0, 0}, 8));
}

TEST(ReplyBounds, ListingHeadIsReadAsReceived) {
    const uint8_t raw[8] = {3, 0, 0, 0, 40, 0, 0, 0};
    DirListingHead head;
    ASSERT_TRUE(read_dir_head(raw, head));
    EXPECT_EQ(head.count, 3u);
    EXPECT_EQ(head.names_size, 40u);
    EXPECT_FALSE(read_dir_head(std::span(raw).first(7), head));
}

} // namespace
} // namespace orv::link
