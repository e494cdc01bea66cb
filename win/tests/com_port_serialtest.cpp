// The serial set-up on a real port: a socat pseudo-terminal pair that with-serial-pairs.sh maps to
// two COM ports. Each end is set up as one of the programs does it; the test reads back what the
// port holds and sends bytes both ways.
#include "win/com_port.h"
#include "win/handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace orv::win {
namespace {

class ComPort : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* why = std::getenv("ORV_SERIAL_SKIP")) GTEST_SKIP() << why;
        a_ = open_port("ORV_SERIAL_A");
        b_ = open_port("ORV_SERIAL_B");
        if (!a_ || !b_) GTEST_SKIP() << "no serial pair: run through win/tests/serial_pair.sh";
    }
    static Handle open_port(const char* var) {
        const char* name = std::getenv(var);
        if (!name) return Handle();
        std::wstring path = L"\\\\.\\" + std::wstring(name, name + std::strlen(name));
        return Handle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    }
    static DCB state(const Handle& h) {
        DCB d{};
        d.DCBlength = sizeof d;
        EXPECT_TRUE(GetCommState(h.get(), &d));
        return d;
    }
    static COMMTIMEOUTS timeouts(const Handle& h) {
        COMMTIMEOUTS t{};
        EXPECT_TRUE(GetCommTimeouts(h.get(), &t));
        return t;
    }
    Handle a_, b_;
};

TEST_F(ComPort, BothProgramsSetTheLineAndTheirTimeouts) {
    ASSERT_TRUE(configure_com_port(a_.get(), device_port_setup(true)));
    ASSERT_TRUE(configure_com_port(b_.get(), viewer_port_setup(true)));
    for (const Handle* h : {&a_, &b_}) {
        DCB d = state(*h);
        EXPECT_EQ(d.BaudRate, DWORD(CBR_115200));
        EXPECT_EQ(d.ByteSize, 8);
        EXPECT_EQ(d.Parity, NOPARITY);
        EXPECT_EQ(d.StopBits, ONESTOPBIT);
        EXPECT_EQ(d.fOutxCtsFlow, 0u);
        COMMTIMEOUTS t = timeouts(*h);
        EXPECT_EQ(t.ReadIntervalTimeout, 100u);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 1u);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 1000u);
    }
    EXPECT_EQ(timeouts(a_).WriteTotalTimeoutConstant, 0u); // the server writes without a limit
    EXPECT_EQ(timeouts(b_).WriteTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(timeouts(b_).WriteTotalTimeoutConstant, 1000u);

    const char out[] = "ping over the line";
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(b_.get(), out, sizeof out, &n, nullptr));
    ASSERT_EQ(n, sizeof out);
    char in[sizeof out] = {};
    DWORD got = 0;
    for (int silent = 0; got < sizeof in && silent < 10;) {
        DWORD r = 0;
        ASSERT_TRUE(ReadFile(a_.get(), in + got, DWORD(sizeof in - got), &r, nullptr));
        got += r;
        silent = r ? 0 : silent + 1;
    }
    EXPECT_EQ(std::string(in, got), std::string(out, sizeof out));
}

TEST_F(ComPort, UsbPortKeepsItsDriversLine) {
    DCB d = state(a_);
    d.BaudRate = CBR_9600;
    ASSERT_TRUE(SetCommState(a_.get(), &d));
    EXPECT_TRUE(configure_com_port(a_.get(), device_port_setup(false)));
    EXPECT_EQ(state(a_).BaudRate, DWORD(CBR_9600));
    EXPECT_EQ(timeouts(a_).ReadTotalTimeoutConstant, 1000u);
    // A read with nothing to read ends with 0 bytes once the time-outs pass.
    char c;
    DWORD r = 1;
    EXPECT_TRUE(ReadFile(a_.get(), &c, 1, &r, nullptr));
    EXPECT_EQ(r, 0u);
}

} // namespace
} // namespace orv::win
