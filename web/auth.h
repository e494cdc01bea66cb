// The console's own security rules, as pure functions and small records so each can be tested
// alone: password hashes and the users file, API tokens, the growing delay after failed logins,
// the session cookie and the WebSocket origin check.
//
// Passwords are kept as PBKDF2-HMAC-SHA-256 with a random 16-byte salt; a line of the users file
// reads "name:pbkdf2-sha256:ITERATIONS:SALT_HEX:HASH_HEX". API tokens are random and only their
// SHA-256 is stored ("name:sha256:HASH_HEX"), so neither file lets its reader log in.
// Thread notes: the functions are pure; LoginThrottle and SessionTable lock themselves.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::web {

inline constexpr uint32_t kHashIterations = 200000;
// A stored count below this is refused: a file edited to a cheap hash must not weaken logins.
inline constexpr uint32_t kMinHashIterations = 10000;
inline constexpr uint32_t kMaxHashIterations = 10000000;
inline constexpr size_t kMaxNameLength = 64;
inline constexpr size_t kMaxPasswordLength = 256;

// Names: 1 to 64 of letters, digits, '.', '-' and '_' (they go into files and the audit log).
bool valid_user_name(std::string_view name);

struct PasswordHash {
    uint32_t iterations = kHashIterations;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> hash;
};
// A new hash with a fresh random salt.
PasswordHash hash_password(std::string_view password, uint32_t iterations = kHashIterations);
// Constant-time comparison against the stored hash.
bool verify_password(const PasswordHash& stored, std::string_view password);

std::string to_hex(const uint8_t* p, size_t n);
inline std::string to_hex(const std::vector<uint8_t>& v) {
    return to_hex(v.data(), v.size());
}
bool from_hex(std::string_view s, std::vector<uint8_t>& out);
// n random bytes as hex (sessions, tokens).
std::string random_hex(size_t n);
std::string sha256_hex(std::string_view s);

struct UserRecord {
    std::string name;
    PasswordHash password;
};
std::string format_user_line(const UserRecord& u);
// Nothing for a line that is not a well-formed record (including an iteration count outside
// the bounds above).
std::optional<UserRecord> parse_user_line(std::string_view line);

// Users and API tokens as read from their files; later lines for a name replace earlier ones.
struct Credentials {
    std::map<std::string, PasswordHash> users;
    std::map<std::string, std::string> token_owner; // SHA-256 hex of a token -> user name
    // The user of a login, or nothing.
    std::optional<std::string> check_login(std::string_view name, std::string_view password) const;
    std::optional<std::string> check_token(std::string_view token) const;
};
void read_users(std::string_view text, Credentials& c);
void read_tokens(std::string_view text, Credentials& c);
std::string format_token_line(std::string_view user, std::string_view token);

// Failed logins make the next attempt wait: after n failures in a row for a name (or from one
// address) the next attempt is refused until 2^(n-1) seconds have passed, at most kMaxDelay.
// A success clears the name's count.
class LoginThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kMaxDelay{60};
    // How long the caller must still wait before an attempt for this key; zero when it may try.
    std::chrono::milliseconds wait_for(const std::string& key, Clock::time_point now) const;
    void failed(const std::string& key, Clock::time_point now);
    void succeeded(const std::string& key);

  private:
    struct Entry {
        uint32_t failures = 0;
        Clock::time_point next{};
    };
    mutable std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

inline constexpr std::string_view kSessionCookie = "orv_session";
inline constexpr std::chrono::hours kSessionLifetime{12};
// The Set-Cookie value of a new session: HttpOnly, Secure, SameSite=Strict, the whole site.
std::string session_cookie(std::string_view token);
// The Set-Cookie value that ends it in the browser.
std::string expired_session_cookie();
// The session token in a Cookie header, or "" (the first orv_session pair wins).
std::string cookie_value(std::string_view cookie_header, std::string_view name);

class SessionTable {
  public:
    using Clock = std::chrono::steady_clock;
    std::string open(const std::string& user, Clock::time_point now);
    std::optional<std::string> user_of(const std::string& token, Clock::time_point now);
    void close(const std::string& token);

  private:
    struct Session {
        std::string user;
        Clock::time_point expires;
    };
    std::mutex lock_;
    std::map<std::string, Session> sessions_;
};

// A WebSocket upgrade is taken only from the console's own page: its Origin must be
// "https://" + the Host the browser asked for (the port included as sent), or one of the
// origins the settings allow. A missing origin is refused.
bool origin_allowed(std::string_view origin, std::string_view host,
                    const std::vector<std::string>& allowed);

} // namespace orv::web
