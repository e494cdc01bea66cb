// Windows side of orv: Winsock TCP and the UDP discovery broadcast, and COM ports at the
// device's line settings.
#include "cli/platform.h"

#include "link/records.h"
#include "win/com_port.h"
#include "win/handle.h"
#include "win/socket.h"

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <io.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

namespace orv::cli {
namespace {

using clock = std::chrono::steady_clock;

struct WinsockUser {
    WinsockUser() {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockUser() {
        if (ok) WSACleanup();
    }
    bool ok = false;
};

WinsockUser& winsock() {
    static WinsockUser user;
    return user;
}

using win::Socket;

bool wait_socket(SOCKET s, bool for_write, int timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set errors = set;
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    const int r = select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, &errors, &tv);
    return r > 0 && FD_ISSET(s, &set);
}

class SocketLink final : public ByteStream {
  public:
    explicit SocketLink(SOCKET s) : s_(s) {}
    Io write(const uint8_t* d, size_t n) override {
        while (n > 0) {
            const int chunk = int(n > 65536 ? 65536 : n);
            const int w = send(s_.get(), reinterpret_cast<const char*>(d), chunk, 0);
            if (w <= 0) return Io::closed;
            d += w;
            n -= size_t(w);
        }
        return Io::ok;
    }
    Io read(uint8_t* d, size_t n, int timeout_ms) override {
        while (n > 0) {
            if (!wait_socket(s_.get(), false, timeout_ms)) return Io::timeout;
            const int chunk = int(n > 65536 ? 65536 : n);
            const int r = recv(s_.get(), reinterpret_cast<char*>(d), chunk, 0);
            if (r <= 0) return Io::closed;
            d += r;
            n -= size_t(r);
        }
        return Io::ok;
    }
    void drain() override {
        char b[4096];
        while (wait_socket(s_.get(), false, 0) && recv(s_.get(), b, sizeof b, 0) > 0) {
        }
    }
    bool serial() const override { return false; }

  private:
    Socket s_;
};

class ComLink final : public ByteStream {
  public:
    explicit ComLink(HANDLE h) : port_(h), h_(h) {}

    Io write(const uint8_t* d, size_t n) override {
        while (n > 0) {
            DWORD done = 0;
            const DWORD chunk = DWORD(n > 8192 ? 8192 : n);
            if (!WriteFile(h_, d, chunk, &done, nullptr) || done == 0) {
                DWORD errors = 0;
                ClearCommError(h_, &errors, nullptr);
                return Io::closed;
            }
            d += done;
            n -= done;
        }
        return Io::ok;
    }
    // A read with nothing to read returns after about a second; silence counts against timeout_ms.
    Io read(uint8_t* d, size_t n, int timeout_ms) override {
        auto quiet_since = clock::now();
        while (n > 0) {
            DWORD done = 0;
            if (!ReadFile(h_, d, DWORD(n > 8192 ? 8192 : n), &done, nullptr)) {
                DWORD errors = 0;
                ClearCommError(h_, &errors, nullptr);
                return Io::closed;
            }
            if (done > 0) {
                d += done;
                n -= done;
                quiet_since = clock::now();
            } else if (clock::now() - quiet_since > std::chrono::milliseconds(timeout_ms)) {
                return Io::timeout;
            }
        }
        return Io::ok;
    }
    void drain() override { PurgeComm(h_, PURGE_RXCLEAR); }
    bool serial() const override { return true; }

  private:
    win::Handle port_;
    HANDLE h_;
};

std::unique_ptr<ByteStream> open_com(const Target& t, Failure& failure) {
    std::string name = t.path;
    if (name.rfind("\\\\.\\", 0) != 0) name = "\\\\.\\" + name;
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failure = fail(kExitConnection,
                       "cannot open " + t.path + " (error " + std::to_string(GetLastError()) + ")");
        return nullptr;
    }
    auto link = std::make_unique<ComLink>(h);
    // The viewer's set-up of the line: 115200 8N1, modem lines raised, bounded reads and writes.
    if (!win::configure_com_port(h, win::viewer_port_setup(true))) {
        failure = fail(kExitConnection, "cannot set up " + t.path);
        return nullptr;
    }
    return link;
}

std::unique_ptr<ByteStream> open_tcp(const Target& t, int timeout_ms, Failure& failure) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(t.port);
    if (getaddrinfo(t.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        failure = fail(kExitConnection, "cannot resolve " + t.host);
        return nullptr;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        freeaddrinfo(found);
        failure = fail(kExitConnection, "cannot make a socket");
        return nullptr;
    }
    auto link = std::make_unique<SocketLink>(s);
    win::set_non_blocking(s);
    const int err =
        win::connect_within(s, found->ai_addr, int(found->ai_addrlen), DWORD(timeout_ms));
    freeaddrinfo(found);
    const std::string where = t.host + ":" + port;
    if (err != 0) {
        failure = err == WSAETIMEDOUT ? fail(kExitTimeout, "no answer from " + where)
                                      : fail(kExitConnection, "cannot connect to " + where);
        return nullptr;
    }
    u_long nonblocking = 0;
    ioctlsocket(s, FIONBIO, &nonblocking);
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return link;
}

} // namespace

std::unique_ptr<ByteStream> open_link(const Target& target, int timeout_ms, Failure& failure) {
    if (!winsock().ok) {
        failure = fail(kExitConnection, "Windows Sockets did not start");
        return nullptr;
    }
    return target.serial ? open_com(target, failure) : open_tcp(target, timeout_ms, failure);
}

Failure discover(const std::string& broadcast, int wait_ms, std::vector<FoundDevice>& found) {
    if (!winsock().ok) return fail(kExitConnection, "Windows Sockets did not start");
    Socket s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (s.get() == INVALID_SOCKET) return fail(kExitConnection, "cannot make a socket");
    BOOL one = TRUE;
    setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(link::kDiscoveryPort);
    if (inet_pton(AF_INET, broadcast.c_str(), &to.sin_addr) != 1)
        return fail(kExitUsage, "not an IPv4 address: " + broadcast);
    const auto request = link::discovery_request();
    std::set<std::string> seen;
    const auto end = clock::now() + std::chrono::milliseconds(wait_ms);
    auto next_send = clock::now();
    bool sent_once = false;
    for (auto now = clock::now(); now < end; now = clock::now()) {
        if (now >= next_send) {
            if (sendto(s.get(), reinterpret_cast<const char*>(request.data()), int(request.size()),
                       0, reinterpret_cast<sockaddr*>(&to), sizeof to) == int(request.size()))
                sent_once = true;
            next_send = now + std::chrono::seconds(1);
        }
        const auto until = std::min(end, next_send);
        const int ms =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1;
        if (!wait_socket(s.get(), false, ms)) continue;
        uint8_t reply[link::kDiscoveryReplySize + 1];
        sockaddr_in from{};
        int from_len = sizeof from;
        const int n = recvfrom(s.get(), reinterpret_cast<char*>(reply), int(sizeof reply), 0,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
        link::DiscoveryReply d;
        if (n <= 0 || !link::decode(std::span<const uint8_t>(reply, size_t(n)), d)) continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        if (seen.insert(text).second) found.push_back({d.name, text, d.password_required});
    }
    if (!sent_once)
        return fail(kExitConnection, "cannot send the discovery broadcast to " + broadcast);
    return {};
}

bool stderr_is_terminal() {
    return _isatty(_fileno(stderr)) != 0;
}

namespace {

// Text in code page `cp` to UTF-8 through UTF-16; nullopt when it is not valid there.
std::optional<std::string> to_utf8(const std::string& s, UINT cp) {
    if (s.empty()) return std::string();
    const int n =
        MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), w.data(), n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, w.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(m > 0 ? m : 0), '\0');
    if (m > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), n, out.data(), m, nullptr, nullptr);
    return out;
}

UINT output_code_page() {
    const UINT cp = GetConsoleOutputCP();
    return cp ? cp : GetACP();
}

UINT input_code_page() {
    const UINT cp = _isatty(_fileno(stdin)) ? GetConsoleCP() : 0;
    return cp ? cp : GetACP();
}

} // namespace

bool terminal_is_utf8() {
    return output_code_page() == CP_UTF8;
}

std::string terminal_encoding() {
    return "code page " + std::to_string(output_code_page());
}

// main's arguments come in the ANSI code page.
std::optional<std::string> argument_to_utf8(const std::string& s) {
    return to_utf8(s, GetACP());
}

std::optional<std::string> input_to_utf8(const std::string& s) {
    return to_utf8(s, input_code_page());
}

std::string utf8_to_terminal(const std::string& s) {
    const UINT cp = output_code_page();
    if (s.empty() || cp == CP_UTF8) return s;
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    if (n <= 0) return s;
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    // Never a look-alike: what the console cannot show is shown as '?'.
    const int m =
        WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), n, nullptr, 0, "?", nullptr);
    std::string out(size_t(m > 0 ? m : 0), '\0');
    if (m > 0)
        WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, w.data(), n, out.data(), m, "?", nullptr);
    return out;
}

} // namespace orv::cli
