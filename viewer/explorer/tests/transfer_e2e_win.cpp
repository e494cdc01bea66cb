// Transfers against the real device server over a LAN link (run_viewer_e2e.sh starts it): files
// go up and come back byte for byte, several in one job; cancel in the middle of the second of
// three files leaves the first and no partial copy, in both directions; files the device cannot
// open are reported; a chunk damaged on the wire (a proxy flips one byte) is sent again and the
// file still arrives whole, in both directions.
#include "viewer/explorer/tests/damaging_proxy_win.h"
#include "viewer/explorer/transfer_link_win.h"
#include "viewer/session/session_win.h"
#include "viewer/session/tests/e2e/e2e_support_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

using namespace orv::session;
using namespace orv::session::e2e;
using namespace orv::explorer;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = uint8_t(rng());
    return v;
}

std::vector<uint8_t> text_bytes(size_t n) {
    static const char line[] = "Orvane transfer test line, numbers 0123456789 and letters\r\n";
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(line[i % (sizeof line - 1)]);
    return v;
}

void write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The device closes a file when CLOSEFILE arrives, which has no reply: wait until it has let go
// (it opens files for itself alone) before reading what it wrote.
void wait_released(const std::string& path) {
    wait_for(
        [&] {
            HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            return h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION;
        },
        100, 50);
}

// An upload's device file is moved into place when CLOSEFILE arrives, which has no reply: wait
// until it stands there at its whole size.
void wait_arrived(const std::string& path, size_t size) {
    wait_for(
        [&] {
            std::error_code ec;
            return fs::file_size(path, ec) == size && !ec;
        },
        100, 50);
}

std::vector<uint8_t> read_file(const std::string& path) {
    wait_released(path);
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class Transfers : public ::testing::Test {
  protected:
    virtual bool usb() const { return false; }
    void SetUp() override {
        ASSERT_TRUE(start_sockets());
        sink = create_sink();
        ASSERT_TRUE(sink);
        session = std::make_unique<DeviceSession>(*program, sink);
        slot = session->slot();
        ASSERT_TRUE(usb() ? session->connect(orv::client::LinkKind::usb, 9)
                          : session->connect(orv::client::LinkKind::lan, 0));
        // The job's folders, in the run's scratch folder (Z: is the Unix root under Wine).
        std::string base = "Z:" + env("ORV_UNIX_TMP", "/tmp") + "/xfer";
        std::replace(base.begin(), base.end(), '/', '\\');
        pc_dir = base + "\\pc";
        device_dir = base + "\\device";
        fs::remove_all(base);
        fs::create_directories(pc_dir);
        fs::create_directories(device_dir);
    }
    void TearDown() override {
        session.reset();
        DestroyWindow(sink);
    }

    std::string pc(const std::string& n) const { return pc_dir + "\\" + n; }
    std::string dev(const std::string& n) const { return device_dir + "\\" + n; }

    // Runs one job; `watch` sees the progress until the job ends (to cancel it).
    std::vector<orv::client::FileResult>
    transfer(orv::client::Direction d, const std::vector<std::string>& names,
             const std::function<void(TransferOrder&)>& watch = nullptr) {
        TransferOrder order;
        order.settings.direction = d;
        order.settings.device_folder = device_dir;
        for (const std::string& n : names) {
            const std::string source = d == orv::client::Direction::upload ? pc(n) : dev(n);
            order.entries.push_back({pc(n), fs::exists(source) ? fs::file_size(source) : 0});
        }
        std::thread watcher;
        if (watch) watcher = std::thread([&] { watch(order); });
        run_transfer(program->links[slot], order);
        if (watcher.joinable()) watcher.join();
        link_lost = order.link_lost;
        return order.results;
    }

    std::unique_ptr<SessionProgram> program = std::make_unique<SessionProgram>();
    std::unique_ptr<DeviceSession> session;
    HWND sink = nullptr;
    uint32_t slot = 0;
    std::string pc_dir, device_dir;
    bool link_lost = false;
};

// The LAN link (run_viewer_e2e.sh gdi16).
class RealDevice : public Transfers {};
// The USB-named serial pair (run_viewer_e2e.sh usb, which runs the Screens.SerialLink* tests).
class Screens : public Transfers {
    bool usb() const override { return true; }
};

TEST_F(RealDevice, FilesGoUpAndComeBackByteIdentical) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"empty.bin", {}},
        {"exact.bin", random_bytes(32768, 1)},
        {"text.txt", text_bytes(3 * 1024 * 1024 + 17)},
        {"random.bin", random_bytes(1024 * 1024 + 5, 2)},
    };
    std::vector<std::string> names;
    for (const auto& [n, data] : files) {
        write_file(pc(n), data);
        names.push_back(n);
    }
    for (const orv::client::FileResult& r : transfer(orv::client::Direction::upload, names))
        EXPECT_EQ(r.outcome, orv::client::FileOutcome::done) << r.path;
    for (const auto& [n, data] : files) {
        wait_arrived(dev(n), data.size());
        EXPECT_EQ(read_file(dev(n)), data) << n;
        fs::remove(pc(n));
    }
    for (const orv::client::FileResult& r : transfer(orv::client::Direction::download, names))
        EXPECT_EQ(r.outcome, orv::client::FileOutcome::done) << r.path;
    for (const auto& [n, data] : files)
        EXPECT_EQ(read_file(pc(n)), data) << n;
    EXPECT_FALSE(link_lost);
}

TEST_F(Screens, SerialLinkTransfersRawChunksByteIdentical) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"empty.bin", {}}, {"exact.bin", random_bytes(32768, 3)}, {"text.txt", text_bytes(150000)}};
    std::vector<std::string> names;
    for (const auto& [n, data] : files) {
        write_file(pc(n), data);
        names.push_back(n);
    }
    for (const orv::client::FileResult& r : transfer(orv::client::Direction::upload, names))
        EXPECT_EQ(r.outcome, orv::client::FileOutcome::done) << r.path;
    for (const auto& [n, data] : files) {
        wait_arrived(dev(n), data.size());
        EXPECT_EQ(read_file(dev(n)), data) << n;
        fs::remove(pc(n));
    }
    for (const orv::client::FileResult& r : transfer(orv::client::Direction::download, names))
        EXPECT_EQ(r.outcome, orv::client::FileOutcome::done) << r.path;
    for (const auto& [n, data] : files)
        EXPECT_EQ(read_file(pc(n)), data) << n;
    EXPECT_FALSE(link_lost);
}

TEST_F(RealDevice, CancelInTheSecondOfThreeFilesInBothDirections) {
    const std::vector<std::string> names = {"one.bin", "two.bin", "three.bin"};
    for (size_t i = 0; i < names.size(); ++i)
        write_file(pc(names[i]), random_bytes(6 * 1024 * 1024, uint32_t(i)));
    auto cancel_in_second = [](TransferOrder& o) {
        while (!o.finished) {
            const orv::client::ProgressSnapshot s = o.progress.snapshot();
            if (s.current_file == 1 && s.chunk_index >= 2) {
                o.progress.request_cancel();
                return;
            }
            Sleep(1);
        }
    };
    auto results = transfer(orv::client::Direction::upload, names, cancel_in_second);
    EXPECT_EQ(results[0].outcome, orv::client::FileOutcome::done);
    EXPECT_EQ(results[1].outcome, orv::client::FileOutcome::cancelled);
    EXPECT_EQ(results[2].outcome, orv::client::FileOutcome::not_started);
    wait_arrived(dev("one.bin"), 6 * 1024 * 1024);
    EXPECT_EQ(read_file(dev("one.bin")), read_file(pc("one.bin")));
    wait_released(dev("two.bin"));
    EXPECT_FALSE(fs::exists(dev("two.bin")));
    EXPECT_FALSE(fs::exists(dev("three.bin")));

    for (const std::string& n : names)
        write_file(dev(n), read_file(pc(n)));
    const std::vector<uint8_t> first = read_file(pc("one.bin"));
    for (const std::string& n : names)
        fs::remove(pc(n));
    results = transfer(orv::client::Direction::download, names, cancel_in_second);
    EXPECT_EQ(results[0].outcome, orv::client::FileOutcome::done);
    EXPECT_EQ(results[1].outcome, orv::client::FileOutcome::cancelled);
    EXPECT_EQ(results[2].outcome, orv::client::FileOutcome::not_started);
    EXPECT_EQ(read_file(pc("one.bin")), first);
    EXPECT_FALSE(fs::exists(pc("two.bin")));
    EXPECT_FALSE(fs::exists(pc("three.bin")));
}

TEST_F(RealDevice, FilesTheDeviceCannotOpenAreReportedAndTheRestMove) {
    write_file(pc("fine.txt"), text_bytes(1000));
    auto results = transfer(orv::client::Direction::download, {"absent.bin", "fine.txt"});
    EXPECT_EQ(results[0].outcome, orv::client::FileOutcome::device_refused);
    EXPECT_FALSE(fs::exists(pc("absent.bin")));
    EXPECT_EQ(results[1].outcome, orv::client::FileOutcome::device_refused);
    EXPECT_EQ(read_file(pc("fine.txt")), text_bytes(1000))
        << "a refused download keeps the PC file";
    results = transfer(orv::client::Direction::upload, {"missing.bin", "fine.txt"});
    EXPECT_EQ(results[0].outcome, orv::client::FileOutcome::source_unreadable);
    EXPECT_EQ(results[1].outcome, orv::client::FileOutcome::done);
    wait_arrived(dev("fine.txt"), 1000);
    EXPECT_EQ(read_file(dev("fine.txt")), text_bytes(1000));
    EXPECT_FALSE(link_lost);
}

TEST_F(RealDevice, ADamagedChunkIsSentAgainAndTheFileArrivesWhole) {
    // The device takes one viewer at a time: this test's link goes through the proxy instead.
    session.reset();
    orv::explorer::testing::DamagingProxy proxy(kDevicePort);
    ASSERT_NE(proxy.port(), 0);
    session = std::make_unique<DeviceSession>(*program, sink);
    slot = session->slot();
    program->links[slot].set_device_port(proxy.port());
    ASSERT_TRUE(session->connect(orv::client::LinkKind::lan, 0));

    // Random bytes travel raw, so the flipped byte lands in the data a CRC covers. Upload:
    // OPENWRITE and its path take under 300 bytes; byte 5000 after arming is in chunk 0's payload.
    const std::vector<uint8_t> data = random_bytes(200000, 21);
    write_file(pc("damaged.bin"), data);
    proxy.arm(orv::explorer::testing::Toward::device, 5000);
    auto results = transfer(orv::client::Direction::upload, {"damaged.bin"});
    EXPECT_EQ(results[0].outcome, orv::client::FileOutcome::done);
    EXPECT_EQ(proxy.damaged(), 1);
    wait_arrived(dev("damaged.bin"), data.size());
    EXPECT_EQ(read_file(dev("damaged.bin")), data);

    // Download: the open's 4-byte reply and chunk 0's 32-byte head come first.
    fs::remove(pc("damaged.bin"));
    proxy.arm(orv::explorer::testing::Toward::viewer, 5000);
    results = transfer(orv::client::Direction::download, {"damaged.bin"});
    EXPECT_EQ(results[0].outcome, orv::client::FileOutcome::done);
    EXPECT_EQ(proxy.damaged(), 2);
    EXPECT_EQ(read_file(pc("damaged.bin")), data);
    EXPECT_FALSE(link_lost);
    session.reset(); // the link closes before the proxy stops
}

// Last: the link goes down in the middle of a download (as when the device window closes).
TEST_F(RealDevice, ALinkThatBreaksEndsTheJobWithNoPartialFile) {
    write_file(dev("big.bin"), random_bytes(8 * 1024 * 1024, 9));
    write_file(dev("after.bin"), random_bytes(10, 10));
    Link& link = program->links[slot];
    const auto results =
        transfer(orv::client::Direction::download, {"big.bin", "after.bin"}, [&](TransferOrder& o) {
            while (!o.finished && o.progress.snapshot().chunk_index < 3)
                Sleep(1);
            link.abort();
        });
    EXPECT_TRUE(link_lost);
    EXPECT_EQ(results[0].outcome, orv::client::FileOutcome::link_lost);
    EXPECT_EQ(results[1].outcome, orv::client::FileOutcome::not_started);
    EXPECT_FALSE(fs::exists(pc("big.bin")));
    EXPECT_FALSE(fs::exists(pc("after.bin")));
}

} // namespace
