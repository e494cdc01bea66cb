// The settings' home in the registry: HKEY_LOCAL_MACHINE\SOFTWARE\NORVAX\Orvane. Loading reads
// every value through settings.h's rules; saving writes the whole set. GUI thread.
#pragma once

#include <string_view>

#include "viewer/shell/settings.h"

namespace orv::shell {

// Defaults when the key cannot be opened; missing values keep theirs.
Settings load_registry_settings(std::string_view program_dir);
// Writes every value; errors are not reported (the next save tries again).
void save_registry_settings(const Settings& s);
// Registers the viewer's port with ActiveSync (ProxyPorts "Quorvel" = 1899).
void register_activesync_port();

} // namespace orv::shell
