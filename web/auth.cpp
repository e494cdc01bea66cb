// Password hashing, tokens, login delays, cookies and the origin rule (see auth.h).
#include "web/auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <charconv>

namespace orv::web {

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::vector<uint8_t> pbkdf2(std::string_view password, const std::vector<uint8_t>& salt,
                            uint32_t iterations) {
    std::vector<uint8_t> out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()),
                          int(iterations), EVP_sha256(), int(out.size()), out.data()) != 1)
        out.clear();
    return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

template <typename F> void for_each_line(std::string_view text, F f) {
    for (std::string_view line : split(text, '\n')) {
        line = trim(line);
        if (!line.empty() && line.front() != '#') f(line);
    }
}

} // namespace

bool valid_user_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_';
    });
}

PasswordHash hash_password(std::string_view password, uint32_t iterations) {
    PasswordHash h;
    h.iterations = iterations;
    h.salt.resize(kSaltBytes);
    if (RAND_bytes(h.salt.data(), int(h.salt.size())) != 1) h.salt.clear();
    if (!h.salt.empty()) h.hash = pbkdf2(password, h.salt, iterations);
    return h;
}

bool verify_password(const PasswordHash& stored, std::string_view password) {
    if (stored.hash.size() != kHashBytes || stored.salt.empty()) return false;
    if (password.size() > kMaxPasswordLength) return false;
    const std::vector<uint8_t> got = pbkdf2(password, stored.salt, stored.iterations);
    return got.size() == stored.hash.size() &&
           CRYPTO_memcmp(got.data(), stored.hash.data(), got.size()) == 0;
}

std::string to_hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

bool from_hex(std::string_view s, std::vector<uint8_t>& out) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi * 16 + lo));
    }
    return true;
}

std::string random_hex(size_t n) {
    std::vector<uint8_t> b(n);
    if (RAND_bytes(b.data(), int(n)) != 1) return {};
    return to_hex(b);
}

std::string sha256_hex(std::string_view s) {
    uint8_t md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(s.data()), s.size(), md);
    return to_hex(md, sizeof md);
}

std::string format_user_line(const UserRecord& u) {
    return u.name + ":pbkdf2-sha256:" + std::to_string(u.password.iterations) + ":" +
           to_hex(u.password.salt) + ":" + to_hex(u.password.hash);
}

std::optional<UserRecord> parse_user_line(std::string_view line) {
    const auto f = split(trim(line), ':');
    if (f.size() != 5 || f[1] != "pbkdf2-sha256" || !valid_user_name(f[0])) return std::nullopt;
    UserRecord u;
    u.name = std::string(f[0]);
    const auto [end, ec] =
        std::from_chars(f[2].data(), f[2].data() + f[2].size(), u.password.iterations);
    if (ec != std::errc() || end != f[2].data() + f[2].size()) return std::nullopt;
    if (u.password.iterations < kMinHashIterations || u.password.iterations > kMaxHashIterations)
        return std::nullopt;
    if (!from_hex(f[3], u.password.salt) || u.password.salt.size() < 8 ||
        u.password.salt.size() > 64)
        return std::nullopt;
    if (!from_hex(f[4], u.password.hash) || u.password.hash.size() != kHashBytes)
        return std::nullopt;
    return u;
}

void read_users(std::string_view text, Credentials& c) {
    for_each_line(text, [&](std::string_view line) {
        if (auto u = parse_user_line(line)) c.users[u->name] = u->password;
    });
}

void read_tokens(std::string_view text, Credentials& c) {
    for_each_line(text, [&](std::string_view line) {
        const auto f = split(line, ':');
        std::vector<uint8_t> digest;
        if (f.size() == 3 && valid_user_name(f[0]) && f[1] == "sha256" && from_hex(f[2], digest) &&
            digest.size() == SHA256_DIGEST_LENGTH)
            c.token_owner[std::string(f[2])] = std::string(f[0]);
    });
}

std::string format_token_line(std::string_view user, std::string_view token) {
    return std::string(user) + ":sha256:" + sha256_hex(token);
}

std::optional<std::string> Credentials::check_login(std::string_view name,
                                                    std::string_view password) const {
    const auto it = users.find(std::string(name));
    if (it == users.end()) {
        // Spend the same time as for a known name, so the answer's delay does not tell them apart.
        static const PasswordHash dummy = hash_password("", kHashIterations);
        verify_password(dummy, password);
        return std::nullopt;
    }
    if (!verify_password(it->second, password)) return std::nullopt;
    return it->first;
}

std::optional<std::string> Credentials::check_token(std::string_view token) const {
    if (token.empty() || token.size() > 256) return std::nullopt;
    const auto it = token_owner.find(sha256_hex(token));
    if (it == token_owner.end() || !users.count(it->second)) return std::nullopt;
    return it->second;
}

std::chrono::milliseconds LoginThrottle::wait_for(const std::string& key,
                                                  Clock::time_point now) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || now >= it->second.next) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(it->second.next - now);
}

void LoginThrottle::failed(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> hold(lock_);
    Entry& e = entries_[key];
    e.failures = std::min<uint32_t>(e.failures + 1, 32);
    const int64_t seconds =
        std::min<int64_t>(int64_t(1) << std::min<uint32_t>(e.failures - 1, 16), kMaxDelay.count());
    e.next = now + std::chrono::seconds(seconds);
}

void LoginThrottle::succeeded(const std::string& key) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.erase(key);
}

std::string session_cookie(std::string_view token) {
    return std::string(kSessionCookie) + "=" + std::string(token) +
           "; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=" +
           std::to_string(std::chrono::seconds(kSessionLifetime).count());
}

std::string expired_session_cookie() {
    return std::string(kSessionCookie) + "=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0";
}

std::string cookie_value(std::string_view header, std::string_view name) {
    for (std::string_view pair : split(header, ';')) {
        pair = trim(pair);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        if (trim(pair.substr(0, eq)) == name) return std::string(trim(pair.substr(eq + 1)));
    }
    return {};
}

std::string SessionTable::open(const std::string& user, Clock::time_point now) {
    std::string token = random_hex(32);
    std::lock_guard<std::mutex> hold(lock_);
    // Sessions past their time are dropped whenever a new one opens, so the table stays small.
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->second.expires <= now ? sessions_.erase(it) : std::next(it);
    sessions_[token] = {user, now + kSessionLifetime};
    return token;
}

std::optional<std::string> SessionTable::user_of(const std::string& token, Clock::time_point now) {
    if (token.empty()) return std::nullopt;
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) return std::nullopt;
    if (it->second.expires <= now) {
        sessions_.erase(it);
        return std::nullopt;
    }
    return it->second.user;
}

void SessionTable::close(const std::string& token) {
    std::lock_guard<std::mutex> hold(lock_);
    sessions_.erase(token);
}

bool origin_allowed(std::string_view origin, std::string_view host,
                    const std::vector<std::string>& allowed) {
    if (origin.empty() || host.empty()) return false;
    if (origin == "https://" + std::string(host)) return true;
    return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

} // namespace orv::web
