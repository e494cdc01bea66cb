// Self-signed certificate and fingerprint (see tls.h).
#include "web/tls.h"
#include "web/private_file.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

namespace orv::web {

namespace {

// Makes an EC key and a certificate signed with that same key, writes both as PEM files, and later
// reads the certificate back to print its digest. Generation is skipped while both files exist, so
// repeated calls keep one identity. The key, the certificate and the C files sit in unique_ptrs
// with the deleters below, so early returns release them.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};

bool exists(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

} // namespace

bool ensure_self_signed(const std::string& cert_path, const std::string& key_path,
                        std::string& why) {
    // One file alone is not enough: a new pair is made and the remaining file is overwritten,
    // since key and certificate must match.
    if (exists(cert_path) && exists(key_path)) return true;
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertFree> cert(X509_new());
    if (!key || !cert) {
        why = "cannot make a key";
        return false;
    }
    // The field counts from zero, so 2 means X.509 v3, which the extension below requires.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), long(std::time(nullptr)));
    // Starts an hour back, so a browser whose clock runs slightly behind does not find the
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("orv_web console"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name,
                                                  "DNS:localhost,IP:127.0.0.1")) {
        // The certificate takes a copy, so ext still has to be freed here.
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the fields and the extension set above.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) {
        why = "cannot sign the certificate";
        return false;
    }
    File kf(open_private(key_path, "wb"));
    File cf(std::fopen(cert_path.c_str(), "w"));
    if (!kf || !cf ||
        !PEM_write_PrivateKey(kf.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) ||
        !PEM_write_X509(cf.get(), cert.get())) {
        why = "cannot write " + cert_path + " or " + key_path;
        return false;
    }
    return true;
}

std::string certificate_fingerprint(const std::string& cert_path) {
    File f(std::fopen(cert_path.c_str(), "r"));
    if (!f) return {};
    std::unique_ptr<X509, CertFree> cert(PEM_read_X509(f.get(), nullptr, nullptr, nullptr));
    if (!cert) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!X509_digest(cert.get(), EVP_sha256(), md, &n)) return {};
    std::string s = "SHA-256 ";
    char b[4];
    for (unsigned i = 0; i < n; ++i) {
        // Colon, two digits and the terminator fill b exactly; 32 digest bytes give 95 characters
        // after the prefix.
        std::snprintf(b, sizeof b, i ? ":%02X" : "%02X", md[i]);
        s += b;
    }
    return s;
}

} // namespace orv::web
