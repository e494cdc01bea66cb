// The connecting dialog's own lines: what each kind of attempt names (the address read first
// octet first, the port), and a failure's reason and countdown.
#include <gtest/gtest.h>

#include "viewer/shell/connect_report.h"

using namespace orv::shell;

TEST(ConnectReport, AttemptNamesWhatWasTried) {
    struct Case {
        uint32_t attempt, kind, address, port;
        const char* text;
    };
    const Case cases[] = {
        {1, 4, 0x0D0012C6, 1899, "Attempt 1: 198.18.0.13, port 1899"},
        {12, 3, 0x6537A8C0, 1899, "Attempt 12: 192.168.55.101, port 1899"},
        {2, 1, 0, 9, "Attempt 2: COM9"},
        {3, 2, 0, 21, "Attempt 3: USB serial port 21"},
        {1, 0, 0, 0, "Attempt 1: infrared"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(attempt_text(c.attempt, c.kind, c.address, c.port), c.text);
}

TEST(ConnectReport, FailureSaysWhyAndWhen) {
    EXPECT_EQ(failure_text(ConnectFailure::refused, 4, 27),
              "Last try: refused (nothing listens for viewers there). Next try in 27 s.");
    EXPECT_EQ(failure_text(ConnectFailure::port_missing, 1, 0),
              "Last try: port missing (this PC has no such port). Next try now.");
    // A silent device is a busy one on a network link, a missing one on a port.
    EXPECT_NE(failure_text(ConnectFailure::silent_device, 4, 5).find("in use"), std::string::npos);
    EXPECT_EQ(failure_text(ConnectFailure::silent_device, 1, 5).find("in use"), std::string::npos);
}

TEST(ConnectReport, LostLinkSaysWhichWhyAndTheWayBack) {
    struct Case {
        const char* device;
        bool silent, dialled_in;
        const char* text;
    };
    const Case cases[] = {
        {"Panel 7", false, false,
         "The link to Panel 7 was lost: the device closed it.\n\nConnect again?"},
        {"Dock", true, true,
         "The link to Dock was lost: the device stopped answering.\nIts window opens again when "
         "it dials in."},
        {"", false, false,
         "The link to the device was lost: the device closed it.\n\nConnect again?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lost_link_text(c.device, c.silent, c.dialled_in), c.text);
    EXPECT_EQ(lost_link_note(true), "The link was lost: the device stopped answering.");
}
