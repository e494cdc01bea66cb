// The COM and USB link kinds over pty pairs made by socat (testing/wine/with-serial-pairs.sh) and
// mapped into the prefix's devices; the device end is served by the fake device through its own
// handle.
#include "viewer/explorer/transfer_link_win.h"
#include "viewer/session/tests/session_fixture_win.h"

#include <thread>

using namespace orv::session;
using namespace orv::session::test;

namespace {

// with-serial-pairs.sh maps socat pty pairs to com7/com8 and wceusbsh007/com29 and says so here.
bool pairs_ready() {
    char v[8];
    return GetEnvironmentVariableA("ORV_SERIAL_PAIRS", v, sizeof v) && v[0] == '1';
}

HANDLE open_device_end(const wchar_t* name) {
    HANDLE h =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = CBR_115200, dcb.ByteSize = 8, dcb.Parity = NOPARITY, dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    SetCommState(h, &dcb);
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = 200; // short reads keep the fake device's loop responsive
    SetCommTimeouts(h, &t);
    return h;
}

struct SerialCase {
    orv::client::LinkKind kind;
    uint32_t port;
    const wchar_t* device_name;
};

} // namespace

class Serial : public SessionTest, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(Serial, HandshakeRequestsAndInputOverThePort) {
    const SerialCase& c = GetParam();
    if (!pairs_ready()) GTEST_SKIP() << "run through with-serial-pairs.sh for the pty pairs";
    HANDLE device_end = open_device_end(c.device_name);
    ASSERT_NE(device_end, INVALID_HANDLE_VALUE);
    FakeConfig cfg;
    cfg.programs.clear();
    cfg.programs = {2, 0, 0, 0};
    cfg.programs.resize(4 + 512, 0x31);
    FakeDevice device(cfg);
    device.serve_handle(device_end);

    const uint32_t slot = *program->slots.reserve();
    Link& link = program->links[slot];
    ASSERT_TRUE(link.open(c.kind, c.port, 0, program->activesync));
    link.set_counters(&program->slots.record(slot).counters);
    link.set_window(window);
    program->sessions[slot].window = window;
    ASSERT_TRUE(handshake(*program, slot, nullptr));
    EXPECT_EQ(program->slots.record(slot).device_name(), "FAKE-DEVICE");
    ASSERT_TRUE(start_session(*program, slot));
    ASSERT_TRUE(run_request(*program, slot, 'x', 500));
    EXPECT_EQ(program->requests[slot].program_count, 2u);
    // A reply larger than one 8192-byte piece crosses the port whole.
    device.config().programs = std::vector<uint8_t>{40, 0, 0, 0};
    device.config().programs.resize(4 + 40 * 256, 0x42);
    ASSERT_TRUE(run_request(*program, slot, 'x', 500));
    EXPECT_EQ(program->requests[slot].program_count, 40u);
    EXPECT_EQ(program->requests[slot].programs[40 * 256 - 1], 0x42);
    stop_session(*program, slot);
    link.close();
    device.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Serial,
    ::testing::Values(SerialCase{orv::client::LinkKind::com, 7, L"\\\\.\\COM8"},
                      SerialCase{orv::client::LinkKind::usb, 7, L"\\\\.\\COM29"}));

// A busy device may answer a transfer exchange after the port's own read time-out: the job's
// channel must wait for the reply, not take it as failed (a late reply would then shift every
// later exchange by one).
TEST_P(Serial, TransferChannelWaitsForALateReply) {
    const SerialCase& c = GetParam();
    if (!pairs_ready()) GTEST_SKIP() << "run through serial_pairs.sh for the pty pairs";
    HANDLE device_end = open_device_end(c.device_name);
    ASSERT_NE(device_end, INVALID_HANDLE_VALUE);
    std::thread device([device_end] {
        uint8_t request[4] = {};
        DWORD got = 0, total = 0;
        const DWORD until = GetTickCount() + 10000;
        while (total < 4 && GetTickCount() < until)
            if (ReadFile(device_end, request + total, 4 - total, &got, nullptr)) total += got;
        Sleep(2500);
        const uint8_t ack[4] = {0x61, 0, 0, 0};
        DWORD written = 0;
        WriteFile(device_end, ack, 4, &written, nullptr);
    });
    const uint32_t slot = *program->slots.reserve();
    Link& link = program->links[slot];
    ASSERT_TRUE(link.open(c.kind, c.port, 0, program->activesync));
    orv::explorer::LinkChannel channel(link);
    const uint8_t request[4] = {0x6C, 0, 0, 0};
    ASSERT_TRUE(channel.send(request));
    uint8_t reply[4] = {};
    EXPECT_EQ(channel.receive(reply), orv::client::ChannelIo::ok);
    EXPECT_EQ(reply[0], 0x61);
    device.join();
    link.close();
    CloseHandle(device_end);
}
