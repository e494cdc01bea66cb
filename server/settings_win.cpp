// Registry load and save of the server settings.
#include "server/settings_win.h"

#include "server/password_win.h"
#include "server/registry_win.h"
#include "win/handle.h"

#include <windows.h>

namespace orv::server {
namespace {

void read_dword(const wchar_t* name, uint32_t& out) {
    if (auto raw = registry_raw(HKEY_LOCAL_MACHINE, kSettingsKey, name, 4))
        if (auto v = decode_dword_value(*raw)) out = *v;
}

void read_text(const wchar_t* name, size_t bytes, std::u16string& out) {
    if (auto v = registry_text(HKEY_LOCAL_MACHINE, kSettingsKey, name, bytes)) out = *v;
}

void write_dword(HKEY k, const wchar_t* name, uint32_t v) {
    RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
}

void write_text(HKEY k, const wchar_t* name, const std::u16string& s) {
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                   DWORD((s.size() + 1) * 2));
}

win::RegKey create_settings_key() {
    win::RegKey k;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        k.put(), nullptr) != ERROR_SUCCESS)
        k.reset();
    return k;
}

} // namespace

void load_settings(ServerSettings& s) {
    read_dword(L"ComPort", s.com_port);
    read_dword(L"CommType", s.comm_type);
    uint32_t prefs = s.prefs();
    read_dword(L"Prefs", prefs);
    s.set_prefs(prefs);
    read_text(L"ClientIP", kAddressTextBytes, s.client_ip);
    read_text(L"ClientIP2", kAddressTextBytes, s.client_ip2);
    read_text(L"Freq", kShortTextBytes, s.freq);
    read_text(L"Port1", kShortTextBytes, s.port1);
    read_text(L"Port2", kShortTextBytes, s.port2);
    read_text(L"WatchdogPath", kPathTextBytes, s.watchdog_path);
    uint32_t idle = 0;
    read_dword(L"IdleLimit", idle);
    s.idle_limit_seconds = effective_idle_limit(idle);
    if (s.comm_type >= kCommTypeCount) s.comm_type = kCommActiveSync;
    s.password.reset();
    s.digest_dirty = false;
    if (auto raw = registry_raw(HKEY_LOCAL_MACHINE, kSettingsKey, L"PasswordDigest",
                                kPasswordDigestValueBytes))
        s.password = decode_digest_value(*raw);
    if (!s.password) {
        std::u16string plain;
        read_text(L"Password", kLegacyPasswordBytes, plain);
        if (!plain.empty()) {
            s.password = new_password_digest(plain);
            s.digest_dirty = s.password.has_value();
        }
        SecureZeroMemory(plain.data(), plain.size() * 2);
    }
}

bool save_settings(ServerSettings& s) {
    win::RegKey key = create_settings_key();
    if (!key) return false;
    HKEY k = key.get();
    write_dword(k, L"ComPort", s.com_port);
    write_dword(k, L"CommType", s.comm_type);
    write_dword(k, L"Prefs", s.prefs());
    write_text(k, L"ClientIP", s.client_ip);
    write_text(k, L"ClientIP2", s.client_ip2);
    write_text(k, L"Freq", s.freq);
    write_text(k, L"Port1", s.port1);
    write_text(k, L"Port2", s.port2);
    if (s.password && s.digest_dirty) {
        auto raw = encode_digest_value(*s.password);
        if (RegSetValueExW(k, L"PasswordDigest", 0, REG_BINARY, raw.data(), DWORD(raw.size())) ==
            ERROR_SUCCESS)
            s.digest_dirty = false;
    }
    if (s.password && !s.digest_dirty) RegDeleteValueW(k, L"Password");
    return true;
}

std::u16string load_device_name() {
    auto name = registry_text(HKEY_LOCAL_MACHINE, kSettingsKey, L"DeviceName", kDeviceNameBytes);
    auto ident = registry_text(HKEY_LOCAL_MACHINE, L"Ident", L"Name", kIdentNameBytes);
    return choose_device_name(name, ident);
}

void write_device_name(const std::u16string& name) {
    win::RegKey k = create_settings_key();
    if (!k) return;
    // A fixed 512-byte value, as the name is read back with a 512-byte buffer.
    std::u16string padded = name.substr(0, 255);
    padded.resize(256, u'\0');
    RegSetValueExW(k.get(), L"DeviceName", 0, REG_SZ, reinterpret_cast<const BYTE*>(padded.data()),
                   512);
}

} // namespace orv::server
