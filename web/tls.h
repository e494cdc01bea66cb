// The console's TLS identity: the certificate and key the settings name, or a self-signed pair
// made at first start (an EC P-256 key, ten years, names localhost and 127.0.0.1) and kept in the
// state folder so browsers see the same certificate after a restart.
#pragma once
#include <string>

namespace orv::web {

// Makes `cert_path` and `key_path` (the key readable by its owner alone) unless both exist.
bool ensure_self_signed(const std::string& cert_path, const std::string& key_path,
                        std::string& why);
// "SHA-256 AB:CD:..." of the PEM certificate in the file, or "".
std::string certificate_fingerprint(const std::string& cert_path);

} // namespace orv::web
