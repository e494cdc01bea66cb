// PBKDF2-HMAC-SHA-256 and random salts from CNG.
#include "server/password_win.h"

#include <windows.h>

#include <bcrypt.h>

#include <vector>

namespace orv::server {
namespace {

std::vector<uint8_t> upper_case_bytes(const std::u16string& text) {
    std::u16string up = text;
    if (!up.empty()) CharUpperBuffW(reinterpret_cast<wchar_t*>(up.data()), DWORD(up.size()));
    std::vector<uint8_t> bytes;
    bytes.reserve(up.size() * 2);
    for (char16_t c : up) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

struct Algorithm {
    BCRYPT_ALG_HANDLE h = nullptr;
    Algorithm() {
        if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr,
                                        BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
            h = nullptr;
    }
    ~Algorithm() {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
};

} // namespace

std::optional<std::array<uint8_t, kDigestBytes>>
derive_digest(const std::u16string& text, const std::array<uint8_t, kSaltBytes>& salt) {
    Algorithm alg;
    if (!alg.h) return std::nullopt;
    std::vector<uint8_t> bytes = upper_case_bytes(text);
    std::array<uint8_t, kDigestBytes> out{};
    std::array<uint8_t, kSaltBytes> salt_copy = salt;
    uint8_t empty = 0;
    NTSTATUS st = BCryptDeriveKeyPBKDF2(
        alg.h, bytes.empty() ? &empty : bytes.data(), ULONG(bytes.size()), salt_copy.data(),
        ULONG(salt_copy.size()), kPbkdf2Iterations, out.data(), ULONG(out.size()), 0);
    SecureZeroMemory(bytes.data(), bytes.size());
    if (st != 0) return std::nullopt;
    return out;
}

std::optional<PasswordDigest> new_password_digest(const std::u16string& text) {
    PasswordDigest d;
    if (BCryptGenRandom(nullptr, d.salt.data(), ULONG(d.salt.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        return std::nullopt;
    auto digest = derive_digest(text, d.salt);
    if (!digest) return std::nullopt;
    d.digest = *digest;
    return d;
}

bool password_matches(const PasswordDigest& stored, const std::u16string& text) {
    auto digest = derive_digest(text, stored.salt);
    return digest && digests_equal(*digest, stored.digest);
}

} // namespace orv::server
