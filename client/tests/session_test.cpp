// The client core's session against a device whose replies are queued here: the handshake's
// bounds (the PING run cap and its deadline, the password step, the palette), the capability
// question, and replies that announce more than they may hold.
#include "client/session.h"

#include "client/tests/queued_stream.h"
#include "link/capabilities.h"
#include "link/commands.h"
#include "link/frame_codec.h"
#include "link/handshake_rules.h"
#include "link/packet.h"
#include "link/requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace orv::client {
namespace {

using namespace link;

// The device of these tests: a 240 x 320 screen.
class QueuedDevice final : public testing::QueuedStream {
  public:
    void info(uint32_t bpp, bool password = false) { QueuedStream::info(bpp, 240, 320, password); }
};

TEST(Handshake, APingRunIsTakenUpToItsCapAndRefusedBeyond) {
    struct Case {
        int pings;
        int failure;
    } cases[] = {{0, kNoFailure},
                 {1, kNoFailure},
                 {kMaxHelloPings, kNoFailure},
                 {kMaxHelloPings + 1, kDeviceFailure}};
    for (const Case& c : cases) {
        QueuedDevice d;
        if (c.pings == 0) d.packet(kAck);
        d.packet(kPing, c.pings);
        if (c.pings > 0) d.packet(kAck);
        d.info(16);
        DeviceSession s(d, 2000);
        EXPECT_EQ(s.handshake(std::nullopt).code, c.failure) << c.pings << " PINGs";
    }
}

TEST(Handshake, ASlowPingRunEndsWithinOneTimeOut) {
    QueuedDevice d;
    d.packet(kPing, 40);
    d.packet(kAck);
    d.info(16);
    d.read_delay = std::chrono::milliseconds(20);
    DeviceSession s(d, 300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.handshake(std::nullopt).code, kTimeoutFailure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

TEST(Handshake, HelloMayWaitLessThanTheRepliesAfterIt) {
    struct Case {
        int hello_wait, expected;
    } cases[] = {{0, 5000}, {1500, 1500}, {9000, 5000}};
    for (const Case& c : cases) {
        QueuedDevice d;
        d.packet(kAck);
        d.info(16);
        DeviceSession s(d, 5000);
        s.set_hello_wait_ms(c.hello_wait);
        EXPECT_FALSE(s.handshake(std::nullopt));
        ASSERT_GE(d.read_timeouts.size(), 2u);
        EXPECT_EQ(d.read_timeouts.front(), c.expected) << c.hello_wait;
        for (size_t i = 1; i < d.read_timeouts.size(); ++i)
            EXPECT_EQ(d.read_timeouts[i], 5000) << c.hello_wait << " read " << i;
    }
}

TEST(Handshake, ThePasswordStep) {
    struct Case {
        const char* name;
        std::optional<std::string> password;
        uint32_t answer; // 0: none queued
        int failure;
    } cases[] = {
        {"accepted", "secret", kStatusAck, kNoFailure},
        {"refused", "wrong", 0xFFFFFFFF, kPasswordFailure},
        {"none given", std::nullopt, 0, kPasswordFailure},
        {"too long", std::string(32, 'p'), 0, kPasswordFailure},
    };
    for (const Case& c : cases) {
        QueuedDevice d;
        d.packet(kAck);
        d.info(16, true);
        if (c.answer) d.u32(c.answer);
        DeviceSession s(d, 500);
        EXPECT_EQ(s.handshake(c.password).code, c.failure) << c.name;
        if (c.failure == kNoFailure) {
            std::array<uint8_t, kLoginRequestSize> login{};
            encode_login_request(*c.password, login);
            EXPECT_TRUE(d.wrote(login)) << c.name;
        }
    }
}

TEST(Handshake, PaletteOfAnIndexedScreenIsTakenOrRefused) {
    {
        QueuedDevice d;
        d.packet(kAck);
        d.info(2);
        d.u32(kPaletteChangedMarker);
        for (uint8_t i = 0; i < 4; ++i)
            d.u32(uint32_t(i * 85) * 0x010101u);
        DeviceSession s(d, 500);
        ASSERT_FALSE(s.handshake(std::nullopt));
        ASSERT_EQ(s.palette().size(), 4u);
        EXPECT_EQ(s.palette()[3].red, 255);
    }
    {
        QueuedDevice d;
        d.packet(kAck);
        d.info(8);
        d.u32(0x87654321); // neither "unchanged" nor the palette marker
        DeviceSession s(d, 500);
        EXPECT_EQ(s.handshake(std::nullopt).code, kDeviceFailure);
    }
}

// A client that asks its user between tries: each password is tried and its answer reported, and
// the handshake ends as the device answered, whatever the user's side claims.
TEST(Handshake, APasswordSourceTriesUntilTheDeviceDecides) {
    using R = LoginResult;
    using O = HandshakeOutcome;
    struct Case {
        const char* name;
        std::vector<uint32_t> answers; // status words queued, one per try
        bool hangs_up;
        size_t typed; // passwords the user offers before giving up
        bool claims;  // what the source returns
        std::vector<R> seen;
        O outcome;
    } cases[] = {
        {"refused, then accepted",
         {0x73, kStatusAck},
         false,
         3,
         true,
         {R::refused, R::accepted},
         O::ok},
        {"the user gives up",
         {0x73, 0x73},
         false,
         2,
         false,
         {R::refused, R::refused},
         O::no_password},
        {"the source claims a refusal", {0x73}, false, 1, true, {R::refused}, O::no_password},
        {"the device hangs up after a refusal",
         {0x73},
         true,
         3,
         false,
         {R::refused_last},
         O::closed},
        {"no answer", {}, false, 1, false, {R::no_answer}, O::not_answering},
    };
    for (const Case& c : cases) {
        QueuedDevice d;
        d.packet(kAck);
        d.info(16, true);
        for (uint32_t a : c.answers)
            d.u32(a);
        d.hangs_up = c.hangs_up;
        DeviceSession s(d, 100);
        std::vector<R> seen;
        const PasswordSource source = [&](const TryLogin& try_login) {
            for (size_t i = 0; i < c.typed; ++i) {
                seen.push_back(try_login("pw" + std::to_string(i)));
                if (seen.back() != R::refused) break;
            }
            return c.claims;
        };
        EXPECT_EQ(bool(s.handshake(source, PaletteRule::exact)), c.outcome != O::ok) << c.name;
        EXPECT_EQ(s.outcome(), c.outcome) << c.name;
        EXPECT_EQ(seen, c.seen) << c.name;
        for (size_t i = 0; i < c.seen.size(); ++i) {
            std::array<uint8_t, kLoginRequestSize> login{};
            encode_login_request("pw" + std::to_string(i), login);
            EXPECT_TRUE(d.wrote(login)) << c.name << " try " << i;
        }
    }
}

// How each early end is told apart, and a screen no viewer shows is refused before the password.
TEST(Handshake, TheOutcomeNamesHowTheHandshakeEnded) {
    using O = HandshakeOutcome;
    {
        QueuedDevice silent;
        DeviceSession s(silent, 50);
        EXPECT_TRUE(s.handshake(nullptr, PaletteRule::exact));
        EXPECT_EQ(s.outcome(), O::not_answering);
    }
    {
        QueuedDevice other;
        other.packet(0x78);
        DeviceSession s(other, 50);
        EXPECT_TRUE(s.handshake(nullptr, PaletteRule::exact));
        EXPECT_EQ(s.outcome(), O::refused);
    }
    {
        QueuedDevice busy;
        busy.packet(kPing, kMaxHelloPings + 1);
        busy.packet(kAck);
        DeviceSession s(busy, 500);
        EXPECT_TRUE(s.handshake(nullptr, PaletteRule::exact));
        EXPECT_EQ(s.outcome(), O::not_answering);
    }
    {
        QueuedDevice absurd;
        absurd.packet(kAck);
        absurd.QueuedStream::info(16, 100000, 100000, true);
        DeviceSession s(absurd, 50);
        bool asked = false;
        EXPECT_TRUE(s.handshake([&](const TryLogin&) { return asked = true; }, PaletteRule::exact));
        EXPECT_EQ(s.outcome(), O::refused);
        EXPECT_FALSE(asked);
    }
}

// A short palette: refused by the exact rule, kept as far as it came by the other.
TEST(Handshake, AShortPaletteUnderEachRule) {
    for (const PaletteRule rule : {PaletteRule::exact, PaletteRule::as_far_as_it_came}) {
        QueuedDevice d;
        d.packet(kAck);
        d.info(2);
        d.u32(kPaletteChangedMarker);
        d.u32(0x00112233);
        d.u32(0x00445566); // two of four entries
        DeviceSession s(d, 50);
        const bool failed = bool(s.handshake(nullptr, rule));
        if (rule == PaletteRule::exact) {
            EXPECT_TRUE(failed);
            EXPECT_EQ(s.outcome(), HandshakeOutcome::not_answering);
        } else {
            EXPECT_FALSE(failed);
            EXPECT_EQ(s.outcome(), HandshakeOutcome::ok);
            ASSERT_EQ(s.palette().size(), 2u);
            EXPECT_EQ(s.palette()[1], (PaletteEntry{0x66, 0x55, 0x44, 0x00}));
        }
    }
}

DeviceSession greeted(QueuedDevice& d) {
    d.packet(kAck);
    d.info(16);
    DeviceSession s(d, 500);
    EXPECT_FALSE(s.handshake(std::nullopt));
    return s;
}

TEST(Requests, TheCapabilityQuestionTellsOldDevicesFromNewOnes) {
    {
        QueuedDevice d;
        DeviceSession s = greeted(d);
        d.packet(kAck); // a device of the catalogue alone
        LinkCapabilities caps;
        ASSERT_FALSE(s.capabilities(caps));
        EXPECT_EQ(caps.version, 0u);
        // NEWFOLDER is never sent to it: the refusal comes before anything is written.
        const size_t before = d.written.size();
        EXPECT_EQ(s.make_folder("\\new").code, kDeviceFailure);
        EXPECT_EQ(d.written.size(), before);
    }
    {
        QueuedDevice d;
        DeviceSession s = greeted(d);
        std::vector<uint8_t> record(kCapabilityHeadSize + kCapabilityBodySize);
        encode(LinkCapabilities{kCapabilityVersion, kCapNewFolderPath}, record);
        d.bytes(record);
        d.packet(kAck);
        d.u32(kStatusAck); // the NEWFOLDER answer
        EXPECT_FALSE(s.make_folder("\\new"));
        std::array<uint8_t, kMaxTextRequestSize> asked{};
        const size_t n = encode_text_request(kNewFolder, "\\new", asked);
        EXPECT_TRUE(d.wrote(std::span<const uint8_t>(asked.data(), n)));
    }
}

TEST(Requests, RepliesBeyondTheirLimitsFailWithoutBeingRead) {
    {
        QueuedDevice d;
        DeviceSession s = greeted(d);
        d.u32(kMaxPrograms + 1);
        std::vector<ProgramRecord> programs;
        EXPECT_EQ(s.programs(programs).code, kDeviceFailure);
    }
    {
        QueuedDevice d;
        DeviceSession s = greeted(d);
        d.u32(0xFFFFFFFF); // a listing head announcing more records than any folder holds
        d.u32(0);
        std::vector<DirEntry> entries;
        EXPECT_EQ(s.list("\\Windows", entries).code, kDeviceFailure);
    }
    {
        // A frame longer than the screen allows.
        QueuedDevice d;
        DeviceSession s = greeted(d);
        std::vector<uint8_t> head(kFrameHeaderSize);
        write_empty_frame(head.data(), 240, 320);
        put_u32(head.data() + 4, 1u << 30);
        d.bytes(head);
        std::vector<uint8_t> frame;
        EXPECT_EQ(s.frame(kGetFrame, 1000, frame).code, kDeviceFailure);
    }
}

TEST(Requests, ATextTheDeviceCannotHoldIsRefusedBeforeAnythingIsSent) {
    QueuedDevice d;
    DeviceSession s = greeted(d);
    const size_t before = d.written.size();
    EXPECT_EQ(s.paste("\xC4\x80").code, kUsageFailure); // U+0100 has no place in Windows-1252
    EXPECT_EQ(s.remove(std::string(300, 'x')).code, kUsageFailure);
    EXPECT_EQ(d.written.size(), before);
}

} // namespace
} // namespace orv::client
