// An upload through the console's request handler to a device on a real TCP link: when the
// browser goes away part way, the device's transfer job stops and the partial file is removed.
#include "web/console.h"

#include "link/bytes.h"
#include "link/commands.h"
#include "link/frame_codec.h"
#include "link/packet.h"
#include "link/records.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace orv::web {
namespace {

// A 16-bit device that greets, sends empty frames and takes uploads; `on_block` runs at each
// WRITEBLOCK, before its answer.
class UploadDevice {
  public:
    // Runs on the serving thread and is read without a lock, so set it before the upload starts.
    std::function<void(int block)> on_block;
    // Atomic, as these are written by the serving thread and read by the test's.
    std::atomic<int> blocks{0};
    std::atomic<bool> deleted{false}, closed{false};

    // Leaves the port number at 0 so the system picks a free one, then reads it back with
    // getsockname. If any step fails, port_ stays 0, which the test checks, and no thread is
    // started.
    UploadDevice() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // Started last, when listener_ is ready for the accept in serve().
        thread_ = std::thread([this] { serve(); });
    }
    ~UploadDevice() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Ends a recv that serve() may be blocked in; otherwise the join would wait until the
        // console hung up.
        if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return port_; }

  private:
    // Reads exactly n bytes, looping because TCP may deliver them in pieces; false when the peer
    // closes or the read fails.
    bool in(void* p, size_t n) {
        auto* b = static_cast<uint8_t*>(p);
        while (n > 0) {
            const ssize_t r = ::recv(fd_, b, n, 0);
            if (r <= 0) return false;
            b += r;
            n -= size_t(r);
        }
        return true;
    }
    // MSG_NOSIGNAL keeps a write to a closed link from raising SIGPIPE, which would end the whole
    // test process.
    void out(const void* p, size_t n) { ::send(fd_, p, n, MSG_NOSIGNAL); }
    void word(uint32_t v) {
        uint8_t b[4];
        link::put_u32(b, v);
        out(b, 4);
    }
    void ack() { out(link::command_packet(link::kAck).data(), link::kPacketSize); }
    // The text must be consumed though it is not used, or the next command would be read from its
    // middle. False, which ends serve(), on a broken link or a length over kMaxPathText.
    bool text() { // a counted text, dropped
        uint8_t len[4];
        if (!in(len, 4)) return false;
        std::vector<uint8_t> t(link::get_u32(len));
        return t.size() <= link::kMaxPathText && in(t.data(), t.size());
    }

    // Serves a single connection until it closes. Each case must take exactly the bytes that
    // belong to its command, since the loop reads the next packet right after them.
    void serve() {
        fd_ = ::accept(listener_, nullptr, nullptr);
        if (fd_ < 0) return;
        uint8_t p[link::kPacketSize];
        while (in(p, sizeof p)) {
            switch (link::packet_code(p)) {
            case link::kHello:
            case link::kPing:
            case link::kResync:
                ack();
                break;
            case link::kGetDevInfo: {
                link::DeviceInfoBlock i;
                i.bpp = 16;
                i.width = 16;
                i.height = 8;
                i.name = "Upload";
                std::vector<uint8_t> b(link::kDeviceInfoBlockSize);
                link::encode(i, b);
                out(b.data(), b.size());
                break;
            }
            case link::kGetFrame: {
                uint8_t f[link::kFrameHeaderSize];
                // The size matches the 16 x 8 screen announced in the device info.
                link::write_empty_frame(f, 16, 8);
                out(f, sizeof f);
                break;
            }
            case link::kOpenWrite:
                if (!text()) return;
                // An arbitrary file handle; kCloseFile reads a handle back but does not compare
                // it.
                word(0x1234);
                break;
            case link::kWriteBlock: {
                // The loop has already read the first kPacketSize bytes of the chunk header as a
                // command packet, so they are copied in front and only the remainder is received.
                uint8_t rest[link::kChunkHeaderSize];
                std::memcpy(rest, p, link::kPacketSize);
                if (!in(rest + link::kPacketSize, sizeof rest - link::kPacketSize)) return;
                link::ChunkHeader h;
                link::decode(rest, h);
                std::vector<uint8_t> payload(std::min<uint32_t>(h.payload_length, 1u << 20));
                if (!in(payload.data(), payload.size())) return;
                // Counted from 1, and the hook finishes before the status goes out, so an abort at
                // block 2 is in place before that block is acknowledged.
                const int n = ++blocks;
                if (on_block) on_block(n);
                word(link::kStatusAck);
                break;
            }
            case link::kCloseFile: {
                uint8_t h[4];
                if (!in(h, 4)) return;
                // Unlike the delete below, a close gets no status back.
                closed = true;
                break;
            }
            case link::kDeleteFile:
                if (!text()) return;
                deleted = true;
                word(link::kStatusAck);
                break;
            default:
                break; // the capability question: a device of the catalogue says nothing
            }
        }
    }

    int listener_ = -1, fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

TEST(TransferCancel, ABrowserThatGoesAwayStopsTheDevicesUploadJob) {
    // Declared before the fleet and so destroyed after it: the device outlasts the link the fleet
    // holds to it.
    UploadDevice device;
    ASSERT_NE(device.port(), 0);
    const auto dir = std::filesystem::temp_directory_path() / ("orv-cancel-" + random_hex(6));
    std::filesystem::create_directories(dir / "transfers");
    std::ofstream(dir / "users") << format_user_line({"ann", hash_password("pw", 10000)}) << "\n";
    // Lets the upload authenticate with a bearer token instead of logging in first.
    std::ofstream(dir / "tokens") << format_token_line("ann", "tok-ann") << "\n";
    AuditLog audit((dir / "audit.log").string());
    Fleet fleet;
    DeviceConfig dc;
    dc.name = "Upload";
    dc.address = "127.0.0.1";
    dc.port = device.port();
    // The only device in the table, which the request below addresses as d1.
    fleet.add(dc);
    fleet.start();
    {
        // The console holds plain pointers to `audit` and `fleet`, so it lives in an inner block
        // that ends before both.
        Console c;
        c.settings.state_dir = dir.string();
        c.temp_dir = (dir / "transfers").string();
        c.audit = &audit;
        c.fleet = &fleet;
        // The fleet connects on its own thread, so the state is polled every 20 ms for at most 20
        // seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fleet.statuses()[0].state != DeviceState::connected &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(fleet.statuses()[0].state, DeviceState::connected);

        auto abort = std::make_shared<RequestAbort>();
        // Captures the shared pointer by value because the hook belongs to `device`, which
        // outlives this block.
        device.on_block = [abort](int n) {
            if (n == 2) abort->abort(); // the browser's Cancel, two chunks in
        };
        // Far more chunks than the two sent before the cancel, so a job that stops early shows as
        // fewer than 20 blocks.
        constexpr int kChunks = 20;
        Request req{http::verb::put, "/api/devices/d1/file?path=%5Cbig.bin", 11};
        req.set(http::field::authorization, "Bearer tok-ann");
        req.body() = std::string(size_t(kChunks) * link::kChunkSize, 'x');
        req.prepare_payload();
        std::mutex m;
        std::condition_variable cv;
        int status = 0;
        handle(
            c, std::move(req), "10.0.0.7",
            [&](Response r) {
                // The reply may come on another thread, so `status` is written under the lock the
                // wait below uses.
                std::lock_guard<std::mutex> hold(m);
                status = int(r.result_int());
                cv.notify_all();
            },
            abort);
        // By the time handle() returns, the upload must be listening to `abort`; otherwise the
        // cancel would reach nobody.
        EXPECT_TRUE(abort->watched());
        std::unique_lock<std::mutex> hold(m);
        // The condition is tested before sleeping, so a reply that has already come is not missed.
        cv.wait_for(hold, std::chrono::seconds(20), [&] { return status != 0; });
        EXPECT_NE(status, 200);
        EXPECT_LT(device.blocks.load(), kChunks);
        EXPECT_TRUE(device.closed.load());
        EXPECT_TRUE(device.deleted.load()); // the partial copy goes, as the explorer's Cancel does
        // Released before the join, because a worker still delivering a reply would need this
        // mutex and the join would never end.
        hold.unlock();
        c.login_workers.join();
    }
    // Stopped before the directory is removed and before `device` goes.
    fleet.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
} // namespace orv::web
