// Reading rules of the server settings and the password record.
#include "server/password.h"
#include "server/settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::server {
namespace {

std::vector<uint8_t> utf16(std::u16string_view s, bool terminator = true) {
    std::vector<uint8_t> b;
    for (char16_t c : s) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    if (terminator) b.insert(b.end(), {0, 0});
    return b;
}

TEST(ServerSettings, DefaultsAreTheDevicesFirstStart) {
    ServerSettings s;
    EXPECT_EQ(s.comm_type, kCommActiveSync);
    EXPECT_EQ(s.com_port, 1u);
    EXPECT_EQ(s.prefs(), 0u);
    EXPECT_FALSE(s.password.has_value());
    EXPECT_TRUE(s.client_ip.empty() && s.freq.empty() && s.port1.empty());
    EXPECT_EQ(s.watchdog_path, u"\\CompactFlash\\ORV\\orv_watch.exe");
}

TEST(ServerSettings, PrefsBitsRoundTripAndBitZeroIsDropped) {
    ServerSettings s;
    s.set_prefs(0xF);
    EXPECT_TRUE(s.require_password && s.connect_to_client && s.watchdog);
    EXPECT_EQ(s.prefs(), 0xEu);
    s.set_prefs(4);
    EXPECT_EQ(s.prefs(), 4u);
}

TEST(ServerSettings, PasswordRequiredOnNetworkLinksWithTheSwitchEvenWithoutADigest) {
    struct Case {
        uint32_t comm;
        bool sw, set, required;
    } cases[] = {{kCommLan, true, true, true},        {kCommWan, true, true, true},
                 {kCommActiveSync, true, true, true}, {kCommSerial, true, true, false},
                 {kCommUsb, true, true, false},       {kCommIrda, true, true, false},
                 {kCommLan, false, true, false},      {kCommLan, true, false, true}};
    for (const Case& c : cases) {
        ServerSettings s;
        s.comm_type = c.comm;
        s.require_password = c.sw;
        if (c.set) s.password = PasswordDigest{};
        EXPECT_EQ(s.password_required(), c.required) << c.comm << c.sw << c.set;
        // The switch on and no valid digest: the gate fails closed.
        EXPECT_EQ(s.password_missing(), c.required && !c.set) << c.comm << c.sw << c.set;
    }
}

TEST(SettingsDecode, DwordValuesWhateverTheirStoredType) {
    EXPECT_EQ(decode_dword_value(std::vector<uint8_t>{2, 0, 0, 0}), 2u);
    EXPECT_EQ(decode_dword_value(std::vector<uint8_t>{0x34, 0x12}), 0x1234u); // short binary
    EXPECT_EQ(decode_dword_value(utf16(u"1", false)), 0x31u);                 // a text of 2 bytes
    EXPECT_FALSE(decode_dword_value(utf16(u"12")).has_value());               // 6 bytes: too long
    EXPECT_FALSE(decode_dword_value({}).has_value());
}

TEST(SettingsDecode, TextValuesBoundedByTheirReadingBuffer) {
    EXPECT_EQ(decode_text_value(utf16(u"1899"), kShortTextBytes), u"1899");
    // 15 characters and the terminator fill the 32-byte buffer exactly; one more does not fit.
    EXPECT_EQ(decode_text_value(utf16(u"123456789012345"), kShortTextBytes), u"123456789012345");
    EXPECT_FALSE(decode_text_value(utf16(u"1234567890123456"), kShortTextBytes).has_value());
    // An address of 31 characters comes back whole.
    std::u16string addr(31, u'9');
    EXPECT_EQ(decode_text_value(utf16(addr), kAddressTextBytes), addr);
    // No terminator, an odd byte count and an embedded zero.
    EXPECT_EQ(decode_text_value(utf16(u"ab", false), kShortTextBytes), u"ab");
    EXPECT_EQ(decode_text_value(std::vector<uint8_t>{'a', 0, 'b'}, kShortTextBytes), u"a");
    EXPECT_EQ(decode_text_value(utf16(u"a\0b"), kShortTextBytes), u"a");
}

TEST(SettingsDecode, DecimalTexts) {
    struct Case {
        std::u16string_view text;
        uint32_t value;
    } cases[] = {{u"10", 10},
                 {u"", 0},
                 {u"abc", 0},
                 {u" 42x", 42},
                 {u"-5", 0},
                 {u"0010", 10},
                 {u"99999999999", 0xFFFFFFFF},
                 {u"1899", 1899}};
    for (const Case& c : cases)
        EXPECT_EQ(parse_decimal(c.text), c.value);
}

TEST(SettingsDecode, DottedAddresses) {
    EXPECT_EQ(parse_ipv4(u"127.0.0.1"), 0x0100007Fu);
    EXPECT_EQ(parse_ipv4(u"255.255.255.255"), 0xFFFFFFFFu);
    for (std::u16string_view bad : {u"", u"1.2.3", u"1.2.3.4.5", u"256.1.1.1", u"1..2.3",
                                    u"a.b.c.d", u"1.2.3.", u"1.2.3.0004"})
        EXPECT_FALSE(parse_ipv4(bad).has_value()) << std::string(bad.begin(), bad.end());
}

TEST(SettingsDecode, DeviceNameSources) {
    EXPECT_EQ(choose_device_name(u"Mine", u"Ident"), u"Mine");
    EXPECT_EQ(choose_device_name(u"", u"Ident"), u"Ident");
    EXPECT_EQ(choose_device_name(std::nullopt, std::nullopt), u"No Name");
    EXPECT_EQ(choose_device_name(u"", u""), u"No Name");
}

TEST(PasswordRecord, ValueIsSaltThenDigestAndOtherLengthsAreRefused) {
    PasswordDigest d;
    for (size_t i = 0; i < kSaltBytes; ++i)
        d.salt[i] = uint8_t(i);
    for (size_t i = 0; i < kDigestBytes; ++i)
        d.digest[i] = uint8_t(0x80 + i);
    auto raw = encode_digest_value(d);
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[16], 0x80);
    EXPECT_EQ(raw[47], 0x80 + 31);
    EXPECT_EQ(decode_digest_value(raw), d);
    EXPECT_FALSE(decode_digest_value(std::span(raw).first(47)).has_value());
    std::vector<uint8_t> longer(raw.begin(), raw.end());
    longer.push_back(0);
    EXPECT_FALSE(decode_digest_value(longer).has_value());
}

TEST(PasswordRecord, DigestComparison) {
    std::array<uint8_t, kDigestBytes> a{}, b{};
    EXPECT_TRUE(digests_equal(a, b));
    b[31] = 1;
    EXPECT_FALSE(digests_equal(a, b));
    b[31] = 0;
    b[0] = 0x80;
    EXPECT_FALSE(digests_equal(a, b));
}

TEST(PasswordRecord, FailedLoginDelayGrowsAndIsCapped) {
    uint32_t expected[] = {0, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(login_failure_delay_ms(i), expected[i]) << i;
    EXPECT_EQ(login_failure_delay_ms(1000000), kLoginDelayCapMs);
    EXPECT_EQ(kLoginDelayCapMs, 60000u);
}

TEST(PasswordRecord, ThrottleCountsPerSourceAndForgets) {
    LoginThrottle t;
    const uint32_t a = 0x0100007F, b = 0x0200007F;
    EXPECT_EQ(t.fail(a, 0), 1000u);
    EXPECT_EQ(t.fail(a, 10), 2000u);
    EXPECT_EQ(t.fail(b, 20), 1000u); // another source starts at the beginning
    EXPECT_EQ(t.fail(a, 30), 4000u); // across sessions the source keeps doubling
    EXPECT_EQ(t.failures(a, 40), 3u);
    t.succeed(a);
    EXPECT_EQ(t.failures(a, 50), 0u);
    EXPECT_EQ(t.failures(b, 50), 1u);
    EXPECT_EQ(t.failures(b, 20 + kThrottleForgetMs), 0u);
    EXPECT_EQ(t.fail(b, 20 + kThrottleForgetMs), 1000u);
    // A full table keeps every count; sources beyond it share one, so a guesser who brings a
    // new address for each try is slowed down as one with a single address.
    LoginThrottle full;
    for (uint32_t i = 0; i < kThrottleSources; ++i)
        full.fail(1000 + i, 100 + i);
    uint32_t delay = 0;
    for (uint32_t i = 0; i < 5; ++i)
        delay = full.fail(5000 + i, 300 + i);
    EXPECT_EQ(delay, 16000u);
    EXPECT_EQ(full.failures(1000, 400), 1u);
    EXPECT_EQ(full.failures(1000 + kThrottleSources - 1, 400), 1u);
    EXPECT_EQ(full.failures(9999, 400), 5u);
    // Forgotten sources make room again: a new one has an entry of its own.
    const uint64_t later = 200 + kThrottleForgetMs;
    EXPECT_EQ(full.fail(7000, later), 1000u);
    EXPECT_EQ(full.failures(7000, later), 1u);
}

TEST(ServerSettings, IdleLimitHasADefaultAndAFloor) {
    struct Case {
        uint32_t stored, effective;
    } cases[] = {{0, kDefaultIdleLimitSeconds}, {1, kMinIdleLimitSeconds}, {5, 5}, {600, 600}};
    for (const Case& c : cases)
        EXPECT_EQ(effective_idle_limit(c.stored), c.effective) << c.stored;
}

} // namespace
} // namespace orv::server
