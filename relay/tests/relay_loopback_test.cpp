// The native orv_relay program on loopback, between fake devices (which answer the greeting as
// the device server does) and fake viewers (which speak the proxy link kind's raw bytes): the
// list and attach exchange, relaying both ways, freeing a device when its viewer leaves, hostile
// viewers and devices, the shared secret and the 256-device bound.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/bytes.h"
#include "link/packet.h"
#include "link/records.h"
#include "relay/relay_protocol.h"

using namespace orv::relay;

namespace {

// ---- sockets ----

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd_ = std::exchange(o.fd_, -1);
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// From 127.0.0.1 unless `from` names another loopback address (127.x.y.z), which the relay counts
// as another host.
Fd connect_to(uint16_t port, const char* from = nullptr) {
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return Fd();
    }
    timeval tv{30, 0}; // generous: only a broken relay makes a read wait this long
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return Fd();
    return fd;
}

bool send_all(const Fd& fd, const void* data, size_t n) {
    auto p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t k = ::send(fd.get(), p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k, n -= size_t(k);
    }
    return true;
}
bool send_all(const Fd& fd, const std::vector<uint8_t>& v) {
    return send_all(fd, v.data(), v.size());
}

// Reads until n bytes, the peer's close or the time-out; the bytes read.
std::vector<uint8_t> recv_up_to(const Fd& fd, size_t n) {
    std::vector<uint8_t> out(n);
    size_t got = 0;
    while (got < n) {
        ssize_t k = ::recv(fd.get(), out.data() + got, n - got, 0);
        if (k <= 0) break;
        got += size_t(k);
    }
    out.resize(got);
    return out;
}

// True when the peer closes (after any bytes it still sends, which are dropped).
bool closed_by_peer(const Fd& fd) {
    uint8_t b[4096];
    for (;;) {
        ssize_t k = ::recv(fd.get(), b, sizeof b, 0);
        if (k == 0) return true;
        if (k < 0) return errno == ECONNRESET;
    }
}

template <class F> bool wait_for(F done) {
    for (int i = 0; i < 1500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// ---- the relay program ----

class RelayProcess {
  public:
    // With a log path the relay's log lines go to that file; without, it runs quiet.
    explicit RelayProcess(std::vector<std::string> extra = {}, const std::string& log_path = "") {
        int out[2];
        if (pipe(out) != 0) return;
        std::vector<std::string> args = {ORV_RELAY_EXE, "--devices",   "127.0.0.1:0",
                                         "--viewers",   "127.0.0.1:0", "--opening-limit",
                                         "700"};
        if (log_path.empty()) args.push_back("--quiet");
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            if (!log_path.empty()) {
                int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(log, 2);
            }
            ::close(out[0]);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(out[1]);
        FILE* f = fdopen(out[0], "r");
        unsigned d = 0, v = 0;
        if (f && std::fscanf(f, "orv_relay: devices on %u, viewers on %u", &d, &v) == 2) {
            device_port = uint16_t(d);
            viewer_port = uint16_t(v);
        }
        if (f) std::fclose(f);
    }
    ~RelayProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool running() const { return pid_ > 0 && kill(pid_, 0) == 0 && device_port && viewer_port; }
    // Whether the program is still alive and has not exited on its own.
    bool alive() const {
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }

    uint16_t device_port = 0, viewer_port = 0;

  private:
    pid_t pid_ = -1;
};

// ---- fake device and viewer ----

orv::link::DeviceInfoBlock device_info(const std::string& name) {
    orv::link::DeviceInfoBlock d;
    d.bpp = 16, d.width = 320, d.height = 240, d.name = name;
    return d;
}

// Dials in and answers the greeting as the device server does: ACK to HELLO (after `pings`
// PINGs, as a busy device answers), then its information to GETDEVINFO.
Fd dial_device(uint16_t port, const orv::link::DeviceInfoBlock& info, const char* from = nullptr,
               int pings = 0) {
    Fd fd = connect_to(port, from);
    if (!fd) return fd;
    const auto hello = orv::link::command_packet(0x50), ask = orv::link::command_packet(0x5C);
    if (recv_up_to(fd, 4) != std::vector<uint8_t>(hello.begin(), hello.end())) return Fd();
    std::vector<uint8_t> answer;
    for (int i = 0; i <= pings; ++i) {
        auto p = orv::link::command_packet(i < pings ? 0x65 : 0x61);
        answer.insert(answer.end(), p.begin(), p.end());
    }
    if (!send_all(fd, answer)) return Fd();
    if (recv_up_to(fd, 4) != std::vector<uint8_t>(ask.begin(), ask.end())) return Fd();
    std::vector<uint8_t> block(orv::link::kDeviceInfoBlockSize);
    encode(info, std::span<uint8_t>(block));
    if (!send_all(fd, block)) return Fd();
    return fd;
}
Fd dial_device(uint16_t port, const std::string& name, const char* from = nullptr) {
    return dial_device(port, device_info(name), from);
}

// A held device that answers the relay's PINGs with ACK (after `delay`, as a slow link would) and
// echoes every other packet, as a session would answer its viewer.
class AnsweringDevice {
  public:
    AnsweringDevice(uint16_t port, const std::string& name,
                    std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : fd_(dial_device(port, name)) {
        if (!fd_) return;
        worker_ = std::thread([this, delay] {
            const auto ping = orv::link::command_packet(0x65);
            const auto ack = orv::link::command_packet(0x61);
            for (;;) {
                auto packet = recv_up_to(fd_, 4);
                if (packet.size() != 4) return;
                if (std::equal(packet.begin(), packet.end(), ping.begin())) {
                    ++asked_;
                    std::this_thread::sleep_for(delay);
                    if (!send_all(fd_, ack.data(), 4)) return;
                    ++pings_;
                } else if (!send_all(fd_, packet)) {
                    return;
                }
            }
        });
    }
    ~AnsweringDevice() {
        ::shutdown(fd_.get(), SHUT_RDWR);
        if (worker_.joinable()) worker_.join();
    }
    explicit operator bool() const { return bool(fd_); }
    int asked() const { return asked_; } // PINGs received
    int pings() const { return pings_; } // PINGs answered

  private:
    Fd fd_;
    std::atomic<int> asked_{0}, pings_{0};
    std::thread worker_;
};

struct Listed {
    std::string name;
    uint32_t index, attached, address;
};

std::vector<uint8_t> with_secret(const std::string& secret, std::vector<uint8_t> request) {
    if (secret.empty()) return request;
    std::vector<uint8_t> out = {orv::client::kProxySecretIntro, uint8_t(secret.size())};
    out.insert(out.end(), secret.begin(), secret.end());
    out.insert(out.end(), request.begin(), request.end());
    return out;
}

// The viewer's list request; nullopt when the relay gives no well-formed list.
std::optional<std::vector<Listed>> list_devices(uint16_t port, const std::string& secret = "",
                                                const char* from = nullptr) {
    Fd fd = connect_to(port, from);
    if (!fd || !send_all(fd, with_secret(secret, {orv::client::kProxyListRequest})))
        return std::nullopt;
    auto head = recv_up_to(fd, 4);
    if (head.size() != 4) return std::nullopt;
    uint32_t count = orv::link::get_u32(head.data());
    if (count < 1 || count > orv::client::kMaxProxyRecords) return std::nullopt;
    auto body = recv_up_to(fd, count * orv::client::kProxyRecordSize);
    if (body.size() != count * orv::client::kProxyRecordSize) return std::nullopt;
    std::vector<Listed> out;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = body.data() + i * orv::client::kProxyRecordSize;
        std::string name(reinterpret_cast<const char*>(r + 96),
                         strnlen(reinterpret_cast<const char*>(r + 96), 288));
        if (orv::link::get_u32(r + 68) == 0 || name.empty()) continue;
        out.push_back({name, i, orv::link::get_u32(r + 44), orv::link::get_u32(r + 92)});
    }
    return out;
}

std::optional<Listed> find(uint16_t port, const std::string& name) {
    auto l = list_devices(port);
    if (l)
        for (auto& d : *l)
            if (d.name == name) return d;
    return std::nullopt;
}

std::vector<uint8_t> attach_request(uint32_t index) {
    std::vector<uint8_t> r(5, orv::client::kProxyAttachRequest);
    orv::link::put_u32(r.data() + 1, index);
    return r;
}

// Sends the attach request (and `then`, in the same write); the answer byte or -1.
int attach(Fd& fd, uint16_t port, uint32_t index, std::vector<uint8_t> then = {}) {
    fd = connect_to(port);
    auto r = attach_request(index);
    r.insert(r.end(), then.begin(), then.end());
    if (!fd || !send_all(fd, r)) return -1;
    auto a = recv_up_to(fd, 1);
    return a.size() == 1 ? a[0] : -1;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + seed + (i >> 9));
    return v;
}

class RelayLoopback : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(relay.running()) << "orv_relay did not start"; }
    void TearDown() override { EXPECT_TRUE(relay.alive()) << "orv_relay ended during the test"; }
    RelayProcess relay;
};

} // namespace

TEST_F(RelayLoopback, ListsAttachesAndRelaysBothWays) {
    Fd a = dial_device(relay.device_port, "Device A");
    Fd b = dial_device(relay.device_port, "Device B");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(wait_for([&] {
        auto l = list_devices(relay.viewer_port);
        return l && l->size() == 2;
    }));
    auto listed_b = find(relay.viewer_port, "Device B");
    ASSERT_TRUE(listed_b);
    EXPECT_EQ(listed_b->attached, 0u);

    // The viewer's HELLO may follow the request in the same segment: the device gets exactly it.
    const auto hello = orv::link::command_packet(0x50);
    Fd viewer;
    ASSERT_EQ(attach(viewer, relay.viewer_port, listed_b->index, {hello.begin(), hello.end()}),
              orv::client::kProxyAttachAccepted);
    auto first = recv_up_to(b, 4);
    EXPECT_EQ(first, std::vector<uint8_t>(hello.begin(), hello.end()));

    Fd second;
    EXPECT_EQ(attach(second, relay.viewer_port, listed_b->index), orv::client::kProxyAttachRefused);
    EXPECT_TRUE(closed_by_peer(second));

    auto now = find(relay.viewer_port, "Device B");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->attached, 1u);
    EXPECT_EQ(now->address, 0x0100007Fu) << "the attached viewer's address, 127.0.0.1";
    EXPECT_EQ(find(relay.viewer_port, "Device A")->attached, 0u);

    // Large streams both ways at once (neither side reads before it has written everything).
    const auto up = pattern(600000, 1), down = pattern(900000, 2);
    std::vector<uint8_t> got_up, got_down;
    std::thread t1([&] { got_up = recv_up_to(b, up.size()); });
    std::thread t2([&] { got_down = recv_up_to(viewer, down.size()); });
    EXPECT_TRUE(send_all(viewer, up));
    EXPECT_TRUE(send_all(b, down));
    t1.join();
    t2.join();
    EXPECT_TRUE(got_up == up) << "viewer to device: " << got_up.size() << " bytes";
    EXPECT_TRUE(got_down == down) << "device to viewer: " << got_down.size() << " bytes";

    // Device A saw none of it.
    timeval tv{0, 200000};
    setsockopt(a.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_TRUE(recv_up_to(a, 1).empty());
}

TEST_F(RelayLoopback, ViewerLeavingEndsTheDeviceSessionAndItsPlaceIsFreed) {
    Fd device = dial_device(relay.device_port, "Panel");
    ASSERT_TRUE(device);
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Panel").has_value(); }));
    Fd viewer;
    ASSERT_EQ(attach(viewer, relay.viewer_port, find(relay.viewer_port, "Panel")->index),
              orv::client::kProxyAttachAccepted);
    viewer.reset();
    EXPECT_TRUE(closed_by_peer(device)) << "the device must see its session end";
    EXPECT_TRUE(wait_for([&] { return !find(relay.viewer_port, "Panel"); }));

    // The device dials in again, as the device server does after its retry cycle.
    device = dial_device(relay.device_port, "Panel");
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Panel").has_value(); }));
    auto again = find(relay.viewer_port, "Panel");
    EXPECT_EQ(again->attached, 0u);
    ASSERT_EQ(attach(viewer, relay.viewer_port, again->index), orv::client::kProxyAttachAccepted);
    EXPECT_TRUE(send_all(viewer, "ping", 4));
    EXPECT_EQ(recv_up_to(device, 4), std::vector<uint8_t>({'p', 'i', 'n', 'g'}));
}

TEST_F(RelayLoopback, DeviceLeavingClosesItsViewer) {
    Fd device = dial_device(relay.device_port, "Leaving");
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Leaving").has_value(); }));
    Fd viewer;
    ASSERT_EQ(attach(viewer, relay.viewer_port, find(relay.viewer_port, "Leaving")->index),
              orv::client::kProxyAttachAccepted);
    device.reset();
    EXPECT_TRUE(closed_by_peer(viewer));
    EXPECT_TRUE(wait_for([&] { return !find(relay.viewer_port, "Leaving"); }));
}

TEST_F(RelayLoopback, HostileViewersAndDevicesReachNothing) {
    Fd good = dial_device(relay.device_port, "Good");
    ASSERT_TRUE(good);
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Good").has_value(); }));
    const uint32_t good_index = find(relay.viewer_port, "Good")->index;

    // Devices: one that never answers the greeting, one that answers nonsense, one that speaks
    // while idle. None is listed; each is closed.
    Fd mute = connect_to(relay.device_port);
    Fd liar = connect_to(relay.device_port);
    ASSERT_EQ(recv_up_to(liar, 4).size(), 4u);
    std::vector<uint8_t> nonsense(4 + orv::link::kDeviceInfoBlockSize, 0x5A);
    send_all(liar, nonsense);
    Fd chatty = dial_device(relay.device_port, "Chatty");
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Chatty").has_value(); }));
    send_all(chatty, "unasked", 7);
    EXPECT_TRUE(closed_by_peer(liar));
    EXPECT_TRUE(closed_by_peer(chatty));
    EXPECT_TRUE(closed_by_peer(mute)) << "the opening limit ends a silent device";
    auto list = list_devices(relay.viewer_port);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].name, "Good");

    // Viewers: an unknown request, attach requests for places that hold no ready device, a silent
    // viewer and one that sends a flood after its list request.
    Fd junk = connect_to(relay.viewer_port);
    send_all(junk, "GET / HTTP/1.0\r\n\r\n", 18);
    EXPECT_TRUE(recv_up_to(junk, 1).empty());
    for (uint32_t index : {good_index + 1, 255u, 256u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Fd v;
        EXPECT_EQ(attach(v, relay.viewer_port, index), orv::client::kProxyAttachRefused)
            << "index " << index;
        EXPECT_TRUE(closed_by_peer(v));
    }
    Fd silent = connect_to(relay.viewer_port);
    EXPECT_TRUE(closed_by_peer(silent));
    Fd flood = connect_to(relay.viewer_port);
    std::vector<uint8_t> req = {orv::client::kProxyListRequest};
    auto junk_tail = pattern(1 << 20, 3);
    req.insert(req.end(), junk_tail.begin(), junk_tail.end());
    std::thread sender([&] { send_all(flood, req); });
    auto head = recv_up_to(flood, 4 + orv::client::kProxyRecordSize * (good_index + 1));
    EXPECT_EQ(head.size(), 4 + orv::client::kProxyRecordSize * (good_index + 1))
        << "the list arrives whole";
    EXPECT_TRUE(closed_by_peer(flood));
    sender.join();

    // The good device is untouched and still serves a viewer.
    Fd viewer;
    ASSERT_EQ(attach(viewer, relay.viewer_port, good_index), orv::client::kProxyAttachAccepted);
    EXPECT_TRUE(send_all(good, "pong", 4));
    EXPECT_EQ(recv_up_to(viewer, 4), std::vector<uint8_t>({'p', 'o', 'n', 'g'}));
}

TEST_F(RelayLoopback, HoldsAtMost256Devices) {
    std::vector<Fd> devices;
    const char* hosts[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}; // 64 places each
    for (int i = 0; i < 256; ++i) {
        devices.push_back(dial_device(relay.device_port, "Dev " + std::to_string(i), hosts[i % 4]));
        ASSERT_TRUE(devices.back()) << "device " << i;
    }
    ASSERT_TRUE(wait_for([&] {
        auto l = list_devices(relay.viewer_port);
        return l && l->size() == 256;
    }));
    Fd extra = connect_to(relay.device_port, "127.0.0.5");
    ASSERT_TRUE(extra);
    EXPECT_TRUE(closed_by_peer(extra)) << "no place: closed at once";
    Fd viewer;
    EXPECT_EQ(attach(viewer, relay.viewer_port, 255), orv::client::kProxyAttachAccepted);
}

// One host holding every connection it can open, silent or as devices named like a real one,
// leaves the relay to the others: its opening connections and its places are counted per address.
TEST(RelayPerAddressLoopback, OneHostCannotStarveTheOthers) {
    RelayProcess relay({"--opening-limit", "20000"}); // the hostile host's connections stay held
    ASSERT_TRUE(relay.running());
    const char* hostile = "127.0.0.2";
    std::vector<Fd> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(connect_to(relay.viewer_port, hostile));
        held.push_back(connect_to(relay.device_port, hostile)); // silent in the greeting
    }
    // The relay has taken in (or refused) all of them once a list from the host itself is refused.
    ASSERT_TRUE(wait_for([&] { return !list_devices(relay.viewer_port, "", hostile); }));
    Fd real = dial_device(relay.device_port, "Panel");
    ASSERT_TRUE(real) << "a device of another host is greeted";
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Panel").has_value(); }))
        << "and a viewer of another host gets its list";
    held.clear();

    // The host dials in as many devices as it can, all named like the real one.
    std::vector<Fd> impostors;
    for (int i = 0; i < 256; ++i) {
        Fd d = dial_device(relay.device_port, "Panel", hostile);
        if (!d) break;
        impostors.push_back(std::move(d));
        ASSERT_TRUE(wait_for([&] { // greeted one after another, as devices dial
            auto l = list_devices(relay.viewer_port);
            return l && l->size() == impostors.size() + 1;
        }));
    }
    EXPECT_EQ(impostors.size(), 64u) << "the places one address may hold";
    Fd second = dial_device(relay.device_port, "Panel 2", "127.0.0.3");
    ASSERT_TRUE(second);
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Panel 2").has_value(); }));
    EXPECT_TRUE(relay.alive());
}

// A secret file for the relay, removed with the object.
struct SecretFile {
    explicit SecretFile(const std::string& line) {
        int fd = mkstemp(path);
        if (fd < 0) return;
        ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
        ::close(fd);
    }
    ~SecretFile() { unlink(path); }
    char path[32] = "/tmp/orv-relay-secret-XXXXXX";
    bool ok = false;
};

TEST(RelaySecretLoopback, ViewersMustPresentTheSecret) {
    SecretFile secret("open sesame\n");
    ASSERT_TRUE(secret.ok);
    RelayProcess relay({"--secret-file", secret.path});
    ASSERT_TRUE(relay.running());
    Fd device = dial_device(relay.device_port, "Guarded");
    ASSERT_TRUE(device);

    Fd plain = connect_to(relay.viewer_port);
    send_all(plain, std::vector<uint8_t>{orv::client::kProxyListRequest});
    EXPECT_TRUE(recv_up_to(plain, 1).empty()) << "nothing is answered without the secret";
    EXPECT_FALSE(list_devices(relay.viewer_port, "open sesamE"));
    ASSERT_TRUE(wait_for([&] {
        auto l = list_devices(relay.viewer_port, "open sesame");
        return l && l->size() == 1 && (*l)[0].name == "Guarded";
    }));
    Fd unauthorised = connect_to(relay.viewer_port);
    send_all(unauthorised, attach_request(0));
    EXPECT_TRUE(recv_up_to(unauthorised, 1).empty());
    EXPECT_TRUE(relay.alive());
}

// Guesses from one address are checked one per delay however many connections carry them, the
// delay doubling with each failure; each failure is logged with its source; the right secret still
// gets in from there once its turn comes, and from another address at once.
TEST(RelaySecretLoopback, WrongSecretsAreSlowedPerSourceAndLogged) {
    SecretFile secret("open sesame\n");
    ASSERT_TRUE(secret.ok);
    char log_path[] = "/tmp/orv-relay-log-XXXXXX";
    ::close(mkstemp(log_path));
    {
        RelayProcess relay({"--secret-file", secret.path, "--secret-delay", "300"}, log_path);
        ASSERT_TRUE(relay.running());
        const char* guesser = "127.0.0.2";
        const auto start = std::chrono::steady_clock::now();
        std::vector<Fd> guesses;
        for (const char* guess : {"open sesamE", "Open sesame", "open sesam", "open sesame!"}) {
            guesses.push_back(connect_to(relay.viewer_port, guesser));
            ASSERT_TRUE(
                send_all(guesses.back(), with_secret(guess, {orv::client::kProxyListRequest})));
        }
        for (auto& g : guesses)
            EXPECT_TRUE(closed_by_peer(g)) << "a wrong secret is never answered";
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(300 + 600 + 1200))
            << "the 2nd, 3rd and 4th guesses wait 300, 600 and 1200 ms for their turn";

        auto other = list_devices(relay.viewer_port, "open sesame", "127.0.0.3");
        EXPECT_TRUE(other) << "another address is not slowed";
        EXPECT_TRUE(wait_for([&] {
            return list_devices(relay.viewer_port, "open sesame", guesser);
        })) << "the right secret from the guesser's address gets in after its wait";
    }
    std::ifstream in(log_path);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(log_path);
    EXPECT_NE(log.find("viewer 127.0.0.2 gave a wrong secret (4 in a row"), std::string::npos)
        << log;
}

// The device sees every relayed viewer as the relay's address, so its failed-login count cannot
// tell them apart; the relay's log names the viewer of each session, and says when the device
// ended it (as the device server does after a few failed logins).
TEST(RelayLogLoopback, NamesTheViewerOfEachSessionAndWhoEndedIt) {
    char log_path[] = "/tmp/orv-relay-log-XXXXXX";
    ::close(mkstemp(log_path));
    {
        RelayProcess relay({}, log_path);
        ASSERT_TRUE(relay.running());
        Fd device = dial_device(relay.device_port, "Locked");
        ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Locked").has_value(); }));
        const uint32_t index = find(relay.viewer_port, "Locked")->index;
        Fd guesser = connect_to(relay.viewer_port, "127.0.0.2");
        ASSERT_TRUE(send_all(guesser, attach_request(index)));
        ASSERT_EQ(recv_up_to(guesser, 1), std::vector<uint8_t>{orv::client::kProxyAttachAccepted});
        Fd second;
        EXPECT_EQ(attach(second, relay.viewer_port, index), orv::client::kProxyAttachRefused);
        device.reset(); // the device ends the session
        EXPECT_TRUE(closed_by_peer(guesser));

        device = dial_device(relay.device_port, "Locked");
        ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Locked").has_value(); }));
        Fd user = connect_to(relay.viewer_port, "127.0.0.3");
        ASSERT_TRUE(send_all(user, attach_request(find(relay.viewer_port, "Locked")->index)));
        ASSERT_EQ(recv_up_to(user, 1), std::vector<uint8_t>{orv::client::kProxyAttachAccepted});
        user.reset(); // the viewer leaves
        EXPECT_TRUE(closed_by_peer(device));
    }
    std::ifstream in(log_path);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(log_path);
    for (const char* line : {"viewer 127.0.0.2 attached to device 0 \"Locked\"",
                             "viewer 127.0.0.1 refused: device 0 is taken",
                             "device 0 ended the session of viewer 127.0.0.2 after 0 s",
                             "viewer 127.0.0.3 attached to device 0 \"Locked\"",
                             "device 0 was left by viewer 127.0.0.3"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// The relay's end of a loopback connection (its port, the peer's port) as /proc/net/tcp shows it:
// the seconds until its keep-alive timer fires, or -1 when it has none running.
double keepalive_due(uint16_t relay_port, uint16_t peer_port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line); // the heading
    while (std::getline(in, line)) {
        unsigned slot, local_port, remote_port, timer, ticks;
        char local[9], remote[9];
        if (std::sscanf(line.c_str(), " %u: %8[0-9A-F]:%X %8[0-9A-F]:%X %*X %*X:%*X %X:%X", &slot,
                        local, &local_port, remote, &remote_port, &timer, &ticks) != 7)
            continue;
        if (local_port != relay_port || remote_port != peer_port) continue;
        return timer == 2 ? ticks / double(sysconf(_SC_CLK_TCK)) : -1;
    }
    return -1;
}

uint16_t local_port(const Fd& fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// A peer that vanishes without closing is noticed by the keep-alive of every held connection:
// the relay's end of an attached viewer's, an attached device's and an idle device's connection
// each has its first probe due within 20 s (the system's default is two hours, or none).
TEST_F(RelayLoopback, EveryHeldConnectionIsKeptAlive) {
    Fd idle = dial_device(relay.device_port, "Idle");
    Fd busy = dial_device(relay.device_port, "Busy");
    ASSERT_TRUE(idle && busy);
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Busy").has_value(); }));
    Fd viewer;
    ASSERT_EQ(attach(viewer, relay.viewer_port, find(relay.viewer_port, "Busy")->index),
              orv::client::kProxyAttachAccepted);
    const struct {
        const char* what;
        uint16_t relay_port;
        const Fd& peer;
    } ends[] = {{"idle device", relay.device_port, idle},
                {"attached device", relay.device_port, busy},
                {"attached viewer", relay.viewer_port, viewer}};
    for (const auto& end : ends) {
        double due = -1;
        EXPECT_TRUE(wait_for([&] {
            due = keepalive_due(end.relay_port, local_port(end.peer));
            return due >= 0 && due <= 20;
        })) << end.what
            << ": keep-alive due in " << due << " s";
    }
}

// Held devices that stop answering are dropped, those that answer stay, and a viewer attaching
// while a PING is outstanding never sees its answer.
TEST(RelayPingLoopback, IdleDevicesMustAnswerPings) {
    RelayProcess relay({"--ping-interval", "200"});
    ASSERT_TRUE(relay.running());
    AnsweringDevice alive(relay.device_port, "Alive", std::chrono::milliseconds(400));
    Fd gone = dial_device(relay.device_port, "Gone"); // never answers again
    ASSERT_TRUE(alive && gone);
    EXPECT_TRUE(closed_by_peer(gone)) << "a device that stopped answering is dropped";
    EXPECT_TRUE(wait_for([&] { return alive.pings() >= 3; }));
    EXPECT_FALSE(find(relay.viewer_port, "Gone"));
    auto listed = find(relay.viewer_port, "Alive");
    ASSERT_TRUE(listed) << "a device that answers stays";

    // Attach while the device is still answering a PING (it takes 400 ms to).
    const int asked = alive.asked();
    ASSERT_TRUE(wait_for([&] { return alive.asked() > asked; }));
    Fd viewer;
    ASSERT_EQ(attach(viewer, relay.viewer_port, listed->index), orv::client::kProxyAttachAccepted);
    const auto hello = orv::link::command_packet(0x50);
    ASSERT_TRUE(send_all(viewer, hello.data(), 4));
    EXPECT_EQ(recv_up_to(viewer, 4), std::vector<uint8_t>(hello.begin(), hello.end()))
        << "the viewer gets its own answer, not the PING's";

    // A viewer that attaches while the device is failing to answer is refused, not left hanging.
    Fd failing = dial_device(relay.device_port, "Failing");
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Failing").has_value(); }));
    const uint32_t index = find(relay.viewer_port, "Failing")->index;
    ASSERT_EQ(recv_up_to(failing, 4).size(), 4u) << "the PING, which it leaves unanswered";
    Fd late;
    EXPECT_EQ(attach(late, relay.viewer_port, index), orv::client::kProxyAttachRefused);
    EXPECT_TRUE(closed_by_peer(failing));
}

// A device that dials in again while its old connection is still held (it vanished without
// closing) replaces its stale place; two live devices of one name behind one address both stay.
TEST_F(RelayLoopback, ADeviceDiallingInAgainReplacesItsStalePlace) {
    Fd stale = dial_device(relay.device_port, "Twin");
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Twin").has_value(); }));
    Fd fresh = dial_device(relay.device_port, "Twin");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(closed_by_peer(stale)) << "the stale place is probed and dropped";
    auto twins = [&] {
        size_t n = 0;
        if (auto l = list_devices(relay.viewer_port))
            for (auto& d : *l)
                n += d.name == "Twin";
        return n;
    };
    EXPECT_EQ(twins(), 1u);

    AnsweringDevice first(relay.device_port, "Pair");
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Pair").has_value(); }));
    AnsweringDevice second(relay.device_port, "Pair");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(wait_for([&] { return first.pings() >= 1; })) << "the first is asked at once";
    // That it is not dropped can only be seen once its answer deadline has passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto list = list_devices(relay.viewer_port);
    ASSERT_TRUE(list);
    size_t pairs = 0;
    for (auto& d : *list)
        pairs += d.name == "Pair";
    EXPECT_EQ(pairs, 2u) << "a namesake that answers is another device";
}

// Viewers copy a listed device's screen into their slot before their own handshake: the relay
// refuses the screens that handshake refuses.
TEST_F(RelayLoopback, DevicesWithAScreenNoViewerTakesAreRefused) {
    struct Case {
        const char* what;
        uint32_t bpp, width, height, alt_bpp, alt_width, alt_height;
    };
    const Case cases[] = {
        {"all ones", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {"32 bits", 32, 800, 480, 2, 80, 48},
        {"no width", 16, 0, 480, 2, 80, 48},
        {"height past 4096", 16, 800, 4097, 2, 80, 48},
        {"alternate of 24 bits", 16, 800, 480, 24, 80, 48},
        {"alternate width past 4096", 16, 800, 480, 2, 4097, 48},
    };
    for (const Case& c : cases) {
        auto info = device_info(std::string("Bad: ") + c.what);
        info.bpp = c.bpp, info.width = c.width, info.height = c.height;
        info.alt_bpp = c.alt_bpp, info.alt_width = c.alt_width, info.alt_height = c.alt_height;
        Fd device = dial_device(relay.device_port, info);
        ASSERT_TRUE(device) << c.what;
        EXPECT_TRUE(closed_by_peer(device)) << c.what;
    }
    auto good = device_info("Good");
    good.bpp = 8, good.width = 4096, good.height = 1, good.alt_bpp = 0;
    Fd device = dial_device(relay.device_port, good);
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Good").has_value(); }));
    auto list = list_devices(relay.viewer_port);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u) << "none of the refused is listed";
}

// A busy device answers HELLO with PINGs before its ACK; the relay takes what a viewer takes,
// with the viewer's cap on the run.
TEST_F(RelayLoopback, DevicesAnsweringHelloWithPingsFirstAreListed) {
    const int cap = orv::link::kMaxHelloPings;
    Fd one = dial_device(relay.device_port, device_info("One PING"), nullptr, 1);
    Fd many = dial_device(relay.device_port, device_info("Longest run"), nullptr, cap);
    ASSERT_TRUE(one && many) << "GETDEVINFO follows the end of the run";
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "One PING").has_value(); }));
    ASSERT_TRUE(wait_for([&] { return find(relay.viewer_port, "Longest run").has_value(); }));

    Fd endless = connect_to(relay.device_port);
    ASSERT_EQ(recv_up_to(endless, 4).size(), 4u);
    std::vector<uint8_t> pings;
    for (int i = 0; i <= cap; ++i) {
        auto p = orv::link::command_packet(0x65);
        pings.insert(pings.end(), p.begin(), p.end());
    }
    send_all(endless, pings);
    EXPECT_TRUE(closed_by_peer(endless)) << "one PING past the cap";
    auto list = list_devices(relay.viewer_port);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);
}
