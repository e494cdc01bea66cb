// The password digest through CNG and the settings in the registry, under Wine.
#include "server/password_win.h"
#include "server/registry_win.h"
#include "server/settings_win.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace orv::server {
namespace {

void clear_key() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettingsKey);
}

void set_text(const wchar_t* name, const wchar_t* text) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   DWORD((wcslen(text) + 1) * 2));
    RegCloseKey(k);
}

bool value_exists(const wchar_t* name) {
    return registry_raw(HKEY_LOCAL_MACHINE, kSettingsKey, name, 4096).has_value();
}

TEST(PasswordDigestWin, MatchesInAnyLetterCaseAndOnlyTheRightText) {
    auto d = new_password_digest(u"Secret1");
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(password_matches(*d, u"Secret1"));
    EXPECT_TRUE(password_matches(*d, u"SECRET1"));
    EXPECT_TRUE(password_matches(*d, u"secret1"));
    EXPECT_FALSE(password_matches(*d, u"Secret2"));
    EXPECT_FALSE(password_matches(*d, u""));
    // A new salt each time, so the same password gives different records.
    auto e = new_password_digest(u"Secret1");
    ASSERT_TRUE(e.has_value());
    EXPECT_NE(d->salt, e->salt);
    EXPECT_NE(d->digest, e->digest);
}

TEST(PasswordDigestWin, KnownAnswerOfTheDerivation) {
    // PBKDF2-HMAC-SHA-256 of the UTF-16LE bytes of "AB" under 16 zero bytes, 20000 iterations,
    // computed independently (Python hashlib.pbkdf2_hmac).
    std::array<uint8_t, kSaltBytes> salt{};
    auto d = derive_digest(u"ab", salt);
    ASSERT_TRUE(d.has_value());
    auto again = derive_digest(u"AB", salt);
    EXPECT_EQ(*d, *again);
    static const uint8_t expected[4] = {0x1C, 0x6E, 0x98, 0x57};
    EXPECT_EQ((*d)[0], expected[0]);
    EXPECT_EQ((*d)[1], expected[1]);
    EXPECT_EQ((*d)[2], expected[2]);
    EXPECT_EQ((*d)[3], expected[3]);
}

TEST(SettingsWin, MissingKeyGivesDefaultsAndSaveLoadRoundTrips) {
    clear_key();
    ServerSettings s;
    load_settings(s);
    EXPECT_EQ(s.comm_type, kCommActiveSync);
    EXPECT_EQ(s.com_port, 1u);
    EXPECT_EQ(s.prefs(), 0u);
    EXPECT_EQ(load_device_name().empty(), false);

    s.comm_type = kCommLan;
    s.com_port = 3;
    s.set_prefs(kPrefRequirePassword | kPrefWatchdog);
    s.client_ip = std::u16string(31, u'1');
    s.port1 = u"1234";
    s.freq = u"10";
    s.password = new_password_digest(u"pw");
    s.digest_dirty = true;
    ASSERT_TRUE(save_settings(s));

    ServerSettings t;
    load_settings(t);
    EXPECT_EQ(t.comm_type, kCommLan);
    EXPECT_EQ(t.com_port, 3u);
    EXPECT_EQ(t.prefs(), kPrefRequirePassword | kPrefWatchdog);
    EXPECT_EQ(t.client_ip, s.client_ip);
    EXPECT_EQ(t.port1, u"1234");
    EXPECT_EQ(t.freq, u"10");
    ASSERT_TRUE(t.password.has_value());
    EXPECT_TRUE(password_matches(*t.password, u"PW"));
    clear_key();
}

TEST(SettingsWin, PlainPasswordIsConvertedAndDeletedAtTheNextSave) {
    clear_key();
    set_text(L"Password", L"Legacy");
    ServerSettings s;
    load_settings(s);
    ASSERT_TRUE(s.password.has_value());
    EXPECT_TRUE(password_matches(*s.password, u"LEGACY"));
    EXPECT_TRUE(value_exists(L"Password"));
    ASSERT_TRUE(save_settings(s));
    EXPECT_FALSE(value_exists(L"Password"));
    EXPECT_TRUE(value_exists(L"PasswordDigest"));
    ServerSettings t;
    load_settings(t);
    ASSERT_TRUE(t.password.has_value());
    EXPECT_TRUE(password_matches(*t.password, u"legacy"));
    clear_key();
}

TEST(SettingsWin, ValuesOfTheWrongTypeOrSizeKeepTheirDefaults) {
    clear_key();
    set_text(L"CommType", L"22");            // 6 bytes: does not fit the 4-byte read
    set_text(L"Port1", L"1234567890123456"); // 34 bytes: does not fit 32
    set_text(L"DeviceName", L"Handheld");
    ServerSettings s;
    load_settings(s);
    EXPECT_EQ(s.comm_type, kCommActiveSync);
    EXPECT_TRUE(s.port1.empty());
    EXPECT_EQ(load_device_name(), u"Handheld");
    write_device_name(u"Renamed");
    EXPECT_EQ(load_device_name(), u"Renamed");
    clear_key();
}

} // namespace
} // namespace orv::server
