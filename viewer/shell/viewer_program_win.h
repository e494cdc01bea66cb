// The viewer program's one state record: the session engine's slot tables, the settings and
// definitions, the device-window host and the program's windows and resources. Made once by
// WinMain and handed to every window and dialog of the shell; GUI thread unless a member says so.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/explorer/explorer_win.h"
#include "viewer/scripts/scripts_program_win.h"
#include "viewer/session/session_win.h"
#include "viewer/shell/settings.h"
#include "viewer/window/device_window_win.h"
#include "win/socket.h"

namespace orv::shell {

// The shared secrets of proxy servers that asked for one, typed once per run and kept by the
// proxy's address and port: never stored, wiped when replaced and when the program ends.
class ProxySecrets {
  public:
    ProxySecrets() = default;
    ProxySecrets(const ProxySecrets&) = delete;
    ProxySecrets& operator=(const ProxySecrets&) = delete;
    ~ProxySecrets() {
        for (auto& entry : by_proxy_)
            wipe(entry.second);
    }
    static uint64_t key(uint32_t address, uint32_t port) { return uint64_t(address) << 32 | port; }
    // The secret of `proxy`, empty when none was asked.
    std::string_view find(uint64_t proxy) const {
        const auto at = by_proxy_.find(proxy);
        return at == by_proxy_.end() ? std::string_view() : std::string_view(at->second);
    }
    void set(uint64_t proxy, std::string secret) {
        std::string& kept = by_proxy_[proxy];
        wipe(kept);
        kept.swap(secret);
    }

  private:
    static void wipe(std::string& s) {
        SecureZeroMemory(s.data(), s.size());
        s.clear();
    }
    std::map<uint64_t, std::string> by_proxy_;
};

// A device that dialled in, greeted with HELLO, whose answer has not arrived yet (see
// inbound_rules.h).
struct WaitingDevice {
    orv::win::Socket socket;
    uint32_t address = 0;
    DWORD since = 0; // tick count of the greeting
};

struct HandshakeRun;

struct ViewerProgram {
    HINSTANCE instance = nullptr;
    std::string program_dir; // with its trailing backslash
    Settings settings;
    std::unique_ptr<orv::session::SessionProgram> session =
        std::make_unique<orv::session::SessionProgram>();
    orv::window::DeviceWindowHost devices;
    orv::explorer::ExplorerHost explorer;
    HWND manager = nullptr;
    HACCEL accelerators = nullptr;
    HIMAGELIST cursor_images = nullptr;
    HMODULE help_library = nullptr;
    std::vector<uint8_t> click_sound, shutter_sound;
    // Inbound connections: the listening socket devices dial (opened by connecting a "Connect
    // From Server" definition, polled by the manager's timer, closed at the end) and whether the
    // viewer waits for them (set for good once such a definition was connected).
    orv::session::Link inbound;
    bool waiting_inbound = false;
    std::vector<WaitingDevice> inbound_waiting; // GUI thread only
    // Answered devices whose handshakes run on workers (handshake_run_win.h), numbered by slot.
    std::vector<std::shared_ptr<HandshakeRun>> inbound_runs; // GUI thread only
    ProxySecrets proxy_secrets;
    // Device windows whose device went away, waiting for the manager to tell the user.
    std::vector<orv::window::LostLink> lost_links;
    bool answering_lost = false;
    orv::scripts::ScriptsProgram scripts;
};

} // namespace orv::shell
