// The handshake against a fake device: HELLO answers, depths, palette, password, refusals.
#include "viewer/session/tests/session_fixture_win.h"

using namespace orv::session;
using namespace orv::session::test;

class Handshake : public SessionTest {};

struct HelloCase {
    std::vector<uint8_t> reply;
    bool accepted;
};

TEST_F(Handshake, HelloAnswers) {
    const HelloCase cases[] = {
        {{0x61, 0xFF, 0x61, 0x11}, true},
        {{0x65, 0xFF, 0x65, 0x11, 0x65, 0xFF, 0x65, 0x11, 0x61, 0xFF, 0x61, 0x11}, true},
        {{0x65, 0xFF, 0x65, 0x11, 0x52, 0xFF, 0x52, 0x11}, true}, // any packet after the 0x65 run
        {{0x78, 0xFF, 0x78, 0x11}, false},
        {{0x00, 0x01, 0x02, 0x03}, false},
    };
    for (const HelloCase& c : cases) {
        FakeConfig cfg;
        cfg.hello_reply = c.reply;
        FakeDevice device(cfg);
        const uint32_t slot = connect_slot(device);
        EXPECT_EQ(handshake(*program, slot, nullptr), c.accepted);
        EXPECT_EQ(program->slots.in_use(slot), c.accepted);
        program->links[slot].close();
        device.stop();
        program->slots.release(slot);
    }
}

// A device must not hold the GUI thread: an endless run of PING answers and a device that
// trickles its reply a byte at a time are both reported as not answering, within the exchange's
// deadline (the silence limit, shortened here).
TEST_F(Handshake, DeviceThatHoldsTheExchangeIsNotAnswering) {
    struct Case {
        const char* what;
        uint32_t pings;      // PING packets before the ACK
        uint32_t trickle_ms; // the device information block's pace
        HandshakeEnd end;
    };
    const Case cases[] = {
        {"a short run of PING is a busy device", 64, 0, HandshakeEnd::ok},
        {"an endless run of PING", 400, 0, HandshakeEnd::not_answering},
        {"one byte at a time within the silence limit", 0, 40, HandshakeEnd::not_answering},
    };
    for (const Case& c : cases) {
        FakeConfig cfg;
        cfg.hello_reply.clear();
        for (uint32_t i = 0; i < c.pings; ++i)
            cfg.hello_reply.insert(cfg.hello_reply.end(), {0x65, 0xFF, 0x65, 0x11});
        cfg.hello_reply.insert(cfg.hello_reply.end(), {0x61, 0xFF, 0x61, 0x11});
        cfg.trickle_ms = c.trickle_ms;
        FakeDevice device(cfg);
        const uint32_t slot = connect_slot(device);
        program->links[slot].set_idle_round_limit(100); // 1 s
        EXPECT_EQ(handshake(*program, slot, nullptr).end, c.end) << c.what;
        EXPECT_EQ(program->slots.in_use(slot), c.end == HandshakeEnd::ok) << c.what;
        program->links[slot].close();
        device.stop();
        program->slots.release(slot);
    }
}

TEST_F(Handshake, TakesTheScreenAndResetsCounters) {
    FakeConfig cfg;
    cfg.bpp = 8, cfg.width = 320, cfg.height = 240;
    for (int i = 0; i < 1024; ++i)
        cfg.palette[i] = uint8_t(i);
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    program->sessions[slot].sixteen_colour = 1;
    ASSERT_TRUE(handshake(*program, slot, nullptr));
    const orv::client::ConnectionRecord& r = program->slots.record(slot);
    EXPECT_EQ(r.bpp, 8u);
    EXPECT_EQ(r.width, 320u);
    EXPECT_EQ(r.height, 240u);
    EXPECT_EQ(r.alt_width, 80u);
    EXPECT_EQ(r.device_name(), "FAKE-DEVICE");
    EXPECT_EQ(r.counters.bytes_sent.load(), 0u);
    EXPECT_EQ(program->sessions[slot].sixteen_colour.load(), 0u) << "cleared below 16 bits";
    EXPECT_EQ(program->sessions[slot].palette[1023], uint8_t(1023));
    ASSERT_TRUE(program->sessions[slot].frames);
    EXPECT_TRUE(program->sessions[slot].frames->main_bitmap.valid());
    EXPECT_EQ(program->sessions[slot].frames->receive.size(), 2u * 320u * 240u + 20u);
}

TEST_F(Handshake, SixteenBitDeviceKeepsSixteenColourMode) {
    FakeDevice device(FakeConfig{});
    const uint32_t slot = connect_slot(device);
    program->sessions[slot].sixteen_colour = 1;
    ASSERT_TRUE(handshake(*program, slot, nullptr));
    EXPECT_EQ(program->sessions[slot].sixteen_colour.load(), 1u);
    const auto codes = device.seen().codes;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0x5D), 0) << "no palette at 16 bits";
}

TEST_F(Handshake, UnchangedPaletteIsAccepted) {
    FakeConfig cfg;
    cfg.bpp = 4;
    cfg.palette_armed = false;
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    program->sessions[slot].palette.fill(0x33);
    device.config().palette_armed = false;
    EXPECT_TRUE(handshake(*program, slot, nullptr));
}

TEST_F(Handshake, AbsurdScreensAndDepthsAreRefused) {
    const std::vector<std::array<uint32_t, 3>> cases = {
        {16, 100000, 100000}, {16, 0, 480}, {12, 800, 480}, {0, 800, 480}};
    for (auto [bpp, w, h] : cases) {
        FakeConfig cfg;
        cfg.bpp = bpp, cfg.width = w, cfg.height = h;
        FakeDevice device(cfg);
        const uint32_t slot = connect_slot(device);
        EXPECT_FALSE(handshake(*program, slot, nullptr)) << bpp << " " << w << "x" << h;
        EXPECT_FALSE(program->slots.in_use(slot));
        EXPECT_FALSE(program->sessions[slot].frames);
        program->links[slot].close();
        program->slots.abandon(slot);
    }
}

TEST_F(Handshake, ShortDeviceInformationFails) {
    FakeConfig cfg;
    cfg.device_info.assign(100, 1);
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    program->links[slot].set_idle_round_limit(20);
    EXPECT_FALSE(handshake(*program, slot, nullptr));
    EXPECT_FALSE(program->slots.in_use(slot));
}

TEST_F(Handshake, PasswordCancelledLeavesTheSlotFree) {
    FakeConfig cfg;
    cfg.password = "Secret";
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    int asked = 0;
    auto prompt = [&](uint32_t, std::string& pw) {
        pw = "wrong";
        return ++asked < 3; // two wrong answers, then the user gives up
    };
    EXPECT_FALSE(handshake(*program, slot, answer_each(prompt)));
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(device.seen().logins.size(), 2u);
    EXPECT_FALSE(program->slots.in_use(slot));
    EXPECT_EQ(program->slots.reserve(), slot + 1) << "still reserved by its flow until abandoned";
    program->slots.abandon(slot);
    EXPECT_EQ(program->slots.reserve(), slot);
}

TEST_F(Handshake, PasswordInOtherCaseIsAccepted) {
    FakeConfig cfg;
    cfg.password = "Secret";
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    std::vector<std::string> answers = {"nope", "sECRET"};
    size_t next = 0;
    auto prompt = [&](uint32_t, std::string& pw) {
        if (next == answers.size()) return false;
        pw = answers[next++];
        return true;
    };
    EXPECT_TRUE(handshake(*program, slot, answer_each(prompt)));
    EXPECT_EQ(device.seen().logins, answers);
    EXPECT_TRUE(program->slots.in_use(slot));
}

// The password prompt's modal loop dispatches timers and messages: a handshake asked for on the
// same slot meanwhile (a dialog's retry) must end at once and leave the link to the prompt,
// whose next try is accepted.
TEST_F(Handshake, SecondHandshakeOnTheSlotDuringThePromptIsBusy) {
    FakeConfig cfg;
    cfg.password = "Secret";
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    HandshakeEnd inner = HandshakeEnd::ok;
    auto prompt = [&](uint32_t s, const LoginTry& try_login) {
        inner = handshake(*program, s, nullptr).end;
        return try_login("Secret") == LoginAnswer::accepted;
    };
    EXPECT_TRUE(handshake(*program, slot, prompt));
    EXPECT_EQ(inner, HandshakeEnd::busy);
    EXPECT_EQ(device.seen().logins, std::vector<std::string>{"Secret"});
    EXPECT_TRUE(program->slots.in_use(slot));
}

// A device slowing guesses answers a refusal long after the link's usual silence limit: the
// refusal is waited for and reported as one, never as a device that stopped answering.
TEST_F(Handshake, ALateRefusalIsARefusal) {
    FakeConfig cfg;
    cfg.password = "Secret";
    cfg.refusal_delay_ms = 1500;
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    program->links[slot].set_idle_round_limit(50); // 0.5 s of silence
    std::vector<LoginAnswer> answers;
    auto prompt = [&](uint32_t, const LoginTry& try_login) {
        answers.push_back(try_login("wrong"));
        answers.push_back(try_login("Secret"));
        return answers.back() == LoginAnswer::accepted;
    };
    EXPECT_TRUE(handshake(*program, slot, prompt));
    EXPECT_EQ(answers, (std::vector<LoginAnswer>{LoginAnswer::refused, LoginAnswer::accepted}));
    // The usual limit holds again for everything after the LOGIN.
    EXPECT_EQ(program->links[slot].silence_limit_ms(), 500u);
    program->links[slot].close();
    device.stop();
    program->slots.release(slot);
}

// What the prompt learns from each try, and how the step ends: a device that hangs up after its
// second refusal says so with that refusal; a prompt that claims success without an accepted
// try does not open the session.
TEST_F(Handshake, PasswordStepEndsAsTheDeviceAnswered) {
    struct Case {
        const char* what;
        std::vector<std::string> typed;
        bool prompt_says;
        std::vector<LoginAnswer> answers;
        HandshakeEnd end;
    };
    using A = LoginAnswer;
    const Case cases[] = {
        {"hang-up after the second refusal",
         {"a", "b", "Secret"},
         false,
         {A::refused, A::refused_last},
         HandshakeEnd::closed},
        {"refused, then accepted",
         {"a", "secret"},
         true,
         {A::refused, A::accepted},
         HandshakeEnd::ok},
        {"the prompt claims what the device refused",
         {"a"},
         true,
         {A::refused},
         HandshakeEnd::no_password},
    };
    for (const Case& c : cases) {
        FakeConfig cfg;
        cfg.password = "Secret";
        cfg.refusals_per_session = 2;
        FakeDevice device(cfg);
        const uint32_t slot = connect_slot(device);
        std::vector<LoginAnswer> answers;
        auto prompt = [&](uint32_t, const LoginTry& try_login) {
            for (const std::string& pw : c.typed) {
                answers.push_back(try_login(pw));
                if (answers.back() != LoginAnswer::refused) break;
            }
            return c.prompt_says;
        };
        EXPECT_EQ(handshake(*program, slot, prompt).end, c.end) << c.what;
        EXPECT_EQ(answers, c.answers) << c.what;
        EXPECT_EQ(program->slots.in_use(slot), c.end == HandshakeEnd::ok) << c.what;
        program->links[slot].close();
        device.stop();
        program->slots.release(slot);
    }
}

TEST_F(Handshake, NoMarkerNoPrompt) {
    FakeDevice device(FakeConfig{});
    const uint32_t slot = connect_slot(device);
    bool asked = false;
    EXPECT_TRUE(handshake(*program, slot,
                          answer_each([&](uint32_t, std::string&) { return asked = true; })));
    EXPECT_FALSE(asked);
}
