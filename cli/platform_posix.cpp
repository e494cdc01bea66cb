// POSIX side of orv: TCP sockets, termios serial ports and the UDP discovery broadcast.
#include "cli/platform.h"

#include "cli/device.h"
#include "link/records.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <vector>

namespace orv::cli {
namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        return r > 0;
    }
}

// A non-blocking descriptor read and written with poll: a socket or a serial port.
class FdLink final : public ByteStream {
  public:
    FdLink(int fd, bool is_serial) : fd_(fd), serial_(is_serial) {}

    Io write(const uint8_t* data, size_t n) override {
        while (n > 0) {
            const ssize_t w =
                serial_ ? ::write(fd_.get(), data, n) : ::send(fd_.get(), data, n, MSG_NOSIGNAL);
            if (w > 0) {
                data += w;
                n -= size_t(w);
            } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!wait_for(fd_.get(), POLLOUT, 20000)) return Io::timeout;
            } else {
                return Io::closed;
            }
        }
        return Io::ok;
    }

    Io read(uint8_t* data, size_t n, int timeout_ms) override {
        while (n > 0) {
            if (!wait_for(fd_.get(), POLLIN, timeout_ms)) return Io::timeout;
            const ssize_t r = ::read(fd_.get(), data, n);
            if (r > 0) {
                data += r;
                n -= size_t(r);
            } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                continue;
            } else {
                return Io::closed;
            }
        }
        return Io::ok;
    }

    void drain() override {
        if (serial_) ::tcflush(fd_.get(), TCIFLUSH);
        uint8_t b[4096];
        while (wait_for(fd_.get(), POLLIN, 0) && ::read(fd_.get(), b, sizeof b) > 0) {
        }
    }

    bool serial() const override { return serial_; }

  private:
    Fd fd_;
    bool serial_;
};

std::unique_ptr<ByteStream> open_tcp(const Target& t, int timeout_ms, Failure& failure) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(t.port);
    if (::getaddrinfo(t.host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        failure = fail(kExitConnection, "cannot resolve " + t.host);
        return nullptr;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> hold(found, ::freeaddrinfo);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failure =
            fail(kExitConnection, std::string("cannot make a socket: ") + std::strerror(errno));
        return nullptr;
    }
    auto link = std::make_unique<FdLink>(fd, false);
    const std::string where = t.host + ":" + port;
    if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            failure =
                fail(kExitConnection, "cannot connect to " + where + ": " + std::strerror(errno));
            return nullptr;
        }
        if (!wait_for(fd, POLLOUT, timeout_ms)) {
            failure = fail(kExitTimeout, "no answer from " + where);
            return nullptr;
        }
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            failure =
                fail(kExitConnection, "cannot connect to " + where + ": " + std::strerror(err));
            return nullptr;
        }
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return link;
}

std::unique_ptr<ByteStream> open_serial(const Target& t, Failure& failure) {
    const int fd = ::open(t.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = fail(kExitConnection, "cannot open " + t.path + ": " + std::strerror(errno));
        return nullptr;
    }
    auto link = std::make_unique<FdLink>(fd, true);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        failure = fail(kExitConnection, t.path + " is not a serial port");
        return nullptr;
    }
    // The device's line: 115200 baud, 8 data bits, no parity, one stop bit, no flow control.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    tio.c_cflag &= ~tcflag_t(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        failure = fail(kExitConnection, "cannot set up " + t.path + ": " + std::strerror(errno));
        return nullptr;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &lines); // pseudo-terminals have no modem lines: not an error
    ::tcflush(fd, TCIOFLUSH);
    return link;
}

} // namespace

std::unique_ptr<ByteStream> open_link(const Target& target, int timeout_ms, Failure& failure) {
    return target.serial ? open_serial(target, failure) : open_tcp(target, timeout_ms, failure);
}

Failure discover(const std::string& broadcast, int wait_ms, std::vector<FoundDevice>& found) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return fail(kExitConnection, std::string("cannot make a socket: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(link::kDiscoveryPort);
    if (::inet_pton(AF_INET, broadcast.c_str(), &to.sin_addr) != 1)
        return fail(kExitUsage, "not an IPv4 address: " + broadcast);
    const auto request = link::discovery_request();
    std::set<std::string> seen;
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::milliseconds(wait_ms);
    auto next_send = clock::now();
    bool sent_once = false;
    for (auto now = clock::now(); now < end; now = clock::now()) {
        if (now >= next_send) {
            if (::sendto(fd.get(), request.data(), request.size(), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(request.size()))
                sent_once = true;
            next_send = now + std::chrono::seconds(1);
        }
        const auto until = std::min(end, next_send);
        const int ms =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1;
        if (!wait_for(fd.get(), POLLIN, ms)) continue;
        uint8_t reply[link::kDiscoveryReplySize + 1];
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        const ssize_t n = ::recvfrom(fd.get(), reply, sizeof reply, 0,
                                     reinterpret_cast<sockaddr*>(&from), &from_len);
        link::DiscoveryReply d;
        if (n <= 0 || !link::decode(std::span<const uint8_t>(reply, size_t(n)), d)) continue;
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        if (seen.insert(text).second) found.push_back({d.name, text, d.password_required});
    }
    if (!sent_once)
        return fail(kExitConnection, "cannot send the discovery broadcast to " + broadcast);
    return {};
}

bool stderr_is_terminal() {
    return ::isatty(2) == 1;
}

namespace {

// The locale's character set, read once. The C and POSIX locales name ASCII: their bytes are
// taken as UTF-8, which is what a shell in them passes on today's systems.
const std::string& codeset() {
    static const std::string name = [] {
        ::setlocale(LC_CTYPE, "");
        std::string n = ::nl_langinfo(CODESET);
        if (n.empty() || n == "ANSI_X3.4-1968" || n == "ASCII" || n == "US-ASCII" || n == "utf8" ||
            n == "UTF8")
            n = "UTF-8";
        return n;
    }();
    return name;
}

bool valid_utf8(const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        const auto cp = next_code_point(s, at);
        if (!cp) return false;
        at += cp->length;
    }
    return true;
}

// iconv from one character set to another; nullopt on a sequence it cannot convert, unless
// `replace`, which then puts '?' for it and goes on.
std::optional<std::string> convert(const std::string& s, const char* to, const char* from,
                                   bool replace) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == iconv_t(-1)) return std::nullopt;
    std::string out;
    std::vector<char> in(s.begin(), s.end());
    char* ip = in.data();
    size_t left = in.size();
    char buf[1024];
    bool ok = true;
    while (left > 0) {
        char* op = buf;
        size_t room = sizeof buf;
        const size_t r = ::iconv(cd, &ip, &left, &op, &room);
        out.append(buf, size_t(op - buf));
        if (r != size_t(-1) || errno == E2BIG) continue;
        if (!replace) {
            ok = false;
            break;
        }
        out += '?';
        // Past the whole UTF-8 sequence (output) or the one byte (input) that did not convert.
        const auto cp = next_code_point(std::string_view(ip, left), 0);
        const size_t skip = cp ? cp->length : 1;
        ip += skip;
        left -= skip;
    }
    ::iconv_close(cd);
    if (!ok) return std::nullopt;
    return out;
}

} // namespace

bool terminal_is_utf8() {
    return codeset() == "UTF-8";
}

std::string terminal_encoding() {
    return codeset();
}

std::optional<std::string> argument_to_utf8(const std::string& s) {
    if (terminal_is_utf8()) return valid_utf8(s) ? std::optional<std::string>(s) : std::nullopt;
    return convert(s, "UTF-8", codeset().c_str(), false);
}

std::optional<std::string> input_to_utf8(const std::string& s) {
    return argument_to_utf8(s);
}

std::string utf8_to_terminal(const std::string& s) {
    if (terminal_is_utf8()) return s;
    return convert(s, codeset().c_str(), "UTF-8", true).value_or(s);
}

} // namespace orv::cli
