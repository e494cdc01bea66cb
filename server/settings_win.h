// The server's settings in the registry (HKEY_LOCAL_MACHINE\SOFTWARE\NORVAX\Orvane): load at
// start-up and on Disconnect, save when the Configure dialog closes with OK and at shutdown; the
// device name and the identity's name; SETNAME's write. GUI thread, except write_device_name
// (session thread).
#pragma once

#include "server/settings.h"

namespace orv::server {

// Reads every value into `s`; a missing or unreadable value keeps what `s` holds (the defaults on
// a fresh record). A plain "Password" left by an earlier installation becomes a digest in memory
// when no "PasswordDigest" exists.
void load_settings(ServerSettings& s);
// Writes the settings; writes "PasswordDigest" and deletes a plain "Password" when the digest in
// memory is new. False when the key cannot be opened.
bool save_settings(ServerSettings& s);

// The device name at start-up: "DeviceName", else HKEY_LOCAL_MACHINE\Ident "Name", else "No Name".
std::u16string load_device_name();
// Stores "DeviceName" (SETNAME).
void write_device_name(const std::u16string& name);

} // namespace orv::server
