// Registry reads and writes of the viewer's settings.
#include "viewer/shell/settings_registry_win.h"

#include <windows.h>

#include "link/link_facts.h"
#include "win/handle.h"

namespace orv::shell {

namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\NORVAX\\Orvane";
// The largest value read: 256 definitions of 136 bytes.
constexpr DWORD kMaxValueBytes = DWORD(kMaxDefinitions * kDefinitionSize);

class RegistrySource final : public SettingsSource {
  public:
    explicit RegistrySource(HKEY key) : key_(key) {}
    std::optional<uint32_t> dword(const char* name) const override {
        DWORD type = 0, value = 0, size = sizeof value;
        if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof value)
            return std::nullopt;
        return value;
    }
    std::optional<std::vector<uint8_t>> binary(const char* name) const override {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key_, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_BINARY || size > kMaxValueBytes)
            return std::nullopt;
        std::vector<uint8_t> out(size);
        if (RegQueryValueExA(key_, name, nullptr, &type, out.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;
        out.resize(size);
        return out;
    }
    std::optional<std::string> text(const char* name) const override {
        char buffer[kScriptDirCapacity] = {};
        DWORD type = 0, size = sizeof buffer - 1;
        if (RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
                ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::nullopt;
        return std::string(buffer, strnlen(buffer, size));
    }

  private:
    HKEY key_;
};

} // namespace

Settings load_registry_settings(std::string_view program_dir) {
    orv::win::RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return default_settings(program_dir);
    return load_settings(RegistrySource(key.get()), program_dir);
}

void save_registry_settings(const Settings& s) {
    orv::win::RegKey owned;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, owned.put(), nullptr) != ERROR_SUCCESS)
        return;
    const HKEY key = owned.get();
    for (const StoredValue& v : stored_values(s)) {
        switch (v.type) {
        case StoredValue::Type::dword: {
            const DWORD n = v.number;
            RegSetValueExA(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n);
            break;
        }
        case StoredValue::Type::binary:
            RegSetValueExA(key, v.name, 0, REG_BINARY, v.bytes.data(), DWORD(v.bytes.size()));
            break;
        case StoredValue::Type::text:
            RegSetValueExA(key, v.name, 0, REG_SZ, v.bytes.data(), DWORD(v.bytes.size()));
            break;
        }
    }
}

void register_activesync_port() {
    orv::win::RegKey key;
    char cls[] = "Quorvel";
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows CE Services\\ProxyPorts",
                        0, cls, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return;
    const DWORD port = orv::link::kDevicePort;
    RegSetValueExA(key.get(), "Quorvel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port),
                   sizeof port);
}

} // namespace orv::shell
