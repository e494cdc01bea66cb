// Password hashes, the users and tokens files, the login delay, cookies and the origin rule.
#include "web/auth.h"

#include <gtest/gtest.h>

namespace orv::web {
namespace {

constexpr uint32_t kFast = kMinHashIterations; // the tests need not be slow

TEST(PasswordHash, VerifiesOnlyTheSamePasswordAndSaltsEachHash) {
    const PasswordHash a = hash_password("correct horse", kFast);
    const PasswordHash b = hash_password("correct horse", kFast);
    EXPECT_TRUE(verify_password(a, "correct horse"));
    EXPECT_FALSE(verify_password(a, "correct hors"));
    EXPECT_FALSE(verify_password(a, "Correct horse"));
    EXPECT_FALSE(verify_password(a, ""));
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.hash, b.hash);
}

TEST(PasswordHash, KnownAnswerOfPbkdf2Sha256) {
    // RFC 7914's PBKDF2-HMAC-SHA-256 vector: "passwd", salt "salt", one iteration, first 32 bytes.
    PasswordHash h;
    h.iterations = 1;
    h.salt = {'s', 'a', 'l', 't'};
    ASSERT_TRUE(
        from_hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc", h.hash));
    EXPECT_TRUE(verify_password(h, "passwd"));
}

TEST(UsersFile, LineRoundTripsAndBadLinesAreRefused) {
    const UserRecord u{"op-1.a_b", hash_password("secret", kFast)};
    const auto back = parse_user_line(format_user_line(u));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, u.name);
    EXPECT_TRUE(verify_password(back->password, "secret"));

    const std::string salt(32, 'a'), hash(64, 'b');
    const std::string cases[] = {
        "",
        "bob:pbkdf2-sha256:200000:" + salt,                        // field missing
        "bob:md5:200000:" + salt + ":" + hash,                     // another scheme
        "bob:pbkdf2-sha256:9999:" + salt + ":" + hash,             // too few iterations
        "bob:pbkdf2-sha256:10000001:" + salt + ":" + hash,         // too many
        "bob:pbkdf2-sha256:2e5:" + salt + ":" + hash,              // not a number
        "bob:pbkdf2-sha256:200000:" + salt + ":" + hash.substr(2), // short hash
        "bob:pbkdf2-sha256:200000:zz" + salt + ":" + hash,         // not hex
        "b b:pbkdf2-sha256:200000:" + salt + ":" + hash,           // bad name
        std::string(65, 'n') + ":pbkdf2-sha256:200000:" + salt + ":" + hash,
    };
    for (const std::string& line : cases)
        EXPECT_FALSE(parse_user_line(line)) << line;
    EXPECT_TRUE(parse_user_line("bob:pbkdf2-sha256:10000:" + salt + ":" + hash));
}

TEST(Credentials, LoginAndTokens) {
    Credentials c;
    read_users(format_user_line({"ann", hash_password("pw-ann-123", kFast)}) + "\n# note\n\n" +
                   format_user_line({"bob", hash_password("pw-bob-123", kFast)}) + "\r\n",
               c);
    EXPECT_EQ(c.check_login("ann", "pw-ann-123"), "ann");
    EXPECT_FALSE(c.check_login("ann", "pw-bob-123"));
    EXPECT_FALSE(c.check_login("carl", "pw-ann-123"));
    read_tokens(
        format_token_line("bob", "tok-1") + "\n" + format_token_line("gone", "tok-2") + "\n", c);
    EXPECT_EQ(c.check_token("tok-1"), "bob");
    EXPECT_FALSE(c.check_token("tok-2")); // its user is not in the users file
    EXPECT_FALSE(c.check_token("tok-3"));
    EXPECT_FALSE(c.check_token(""));
}

TEST(LoginThrottle, DelayDoublesPerFailureUpToTheCapAndSuccessClearsIt) {
    using namespace std::chrono;
    LoginThrottle t;
    const auto t0 = LoginThrottle::Clock::now();
    EXPECT_EQ(t.wait_for("ann", t0), milliseconds(0));
    t.failed("ann", t0);
    EXPECT_EQ(t.wait_for("ann", t0), milliseconds(1000));
    EXPECT_EQ(t.wait_for("ann", t0 + seconds(1)), milliseconds(0));
    t.failed("ann", t0);
    t.failed("ann", t0);
    EXPECT_EQ(t.wait_for("ann", t0), milliseconds(4000));
    EXPECT_EQ(t.wait_for("bob", t0), milliseconds(0));
    for (int i = 0; i < 40; ++i)
        t.failed("ann", t0);
    EXPECT_EQ(t.wait_for("ann", t0), duration_cast<milliseconds>(LoginThrottle::kMaxDelay));
    t.succeeded("ann");
    EXPECT_EQ(t.wait_for("ann", t0), milliseconds(0));
}

TEST(SessionCookie, CarriesTheBrowserRulesAndIsFoundAgain) {
    const std::string c = session_cookie("abc123");
    EXPECT_EQ(c.rfind("orv_session=abc123;", 0), 0u);
    for (const char* attr : {"; HttpOnly", "; Secure", "; SameSite=Strict", "; Path=/"})
        EXPECT_NE(c.find(attr), std::string::npos) << attr;
    EXPECT_NE(expired_session_cookie().find("Max-Age=0"), std::string::npos);

    EXPECT_EQ(cookie_value("a=1; orv_session=tok; b=2", "orv_session"), "tok");
    EXPECT_EQ(cookie_value("orv_session_x=1;orv_session = t2", "orv_session"), "t2");
    EXPECT_EQ(cookie_value("xorv_session=1", "orv_session"), "");
    EXPECT_EQ(cookie_value("", "orv_session"), "");
}

TEST(SessionTable, SessionsEndWhenClosedOrExpired) {
    SessionTable s;
    const auto t0 = SessionTable::Clock::now();
    const std::string tok = s.open("ann", t0);
    EXPECT_EQ(s.user_of(tok, t0), "ann");
    EXPECT_FALSE(s.user_of(tok + "0", t0));
    EXPECT_FALSE(s.user_of(tok, t0 + kSessionLifetime));
    const std::string tok2 = s.open("bob", t0);
    s.close(tok2);
    EXPECT_FALSE(s.user_of(tok2, t0));
}

TEST(OriginCheck, OnlyTheConsolesOwnPageOrAnAllowedOrigin) {
    const std::vector<std::string> allowed = {"https://console.example:9443"};
    struct Case {
        const char *origin, *host;
        bool ok;
    } cases[] = {
        {"https://10.0.0.5:8443", "10.0.0.5:8443", true},
        {"https://console.example:9443", "10.0.0.5:8443", true},
        {"http://10.0.0.5:8443", "10.0.0.5:8443", false},  // not over TLS
        {"https://10.0.0.5:8444", "10.0.0.5:8443", false}, // another port
        {"https://evil.example", "10.0.0.5:8443", false},
        {"https://10.0.0.5:8443.evil", "10.0.0.5:8443", false},
        {"", "10.0.0.5:8443", false},
        {"null", "10.0.0.5:8443", false},
        {"https://", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(origin_allowed(c.origin, c.host, allowed), c.ok) << c.origin << " " << c.host;
}

} // namespace
} // namespace orv::web
