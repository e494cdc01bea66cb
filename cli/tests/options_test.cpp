// The command-line grammar on a table of command lines: what each parses to, and the one error
// line of each refusal.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <map>

namespace orv::cli {
namespace {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ')
            ++j;
        if (j > i) w.push_back(line.substr(i, j - i));
        i = j;
    }
    return w;
}

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

struct Accepted {
    const char* line;
    std::function<bool(const Options&)> check;
};

class AcceptedLines : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLines, Parse) {
    Options o;
    std::string error;
    ASSERT_TRUE(
        parse_options(words(GetParam().line), env_of({{"ORV_DEVICE", "envhost"}}), o, error))
        << error;
    EXPECT_TRUE(GetParam().check(o)) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedLines,
    testing::Values(
        Accepted{"-d 10.0.0.5 info",
                 [](const Options& o) { return o.command == "info" && o.device == "10.0.0.5"; }},
        Accepted{"info", [](const Options& o) { return o.device == "envhost"; }},
        Accepted{"info --device=h:2000 --json",
                 [](const Options& o) { return o.device == "h:2000" && o.json; }},
        Accepted{"screenshot shot.png --format bmp",
                 [](const Options& o) {
                     return o.args == std::vector<std::string>{"shot.png"} && o.format == "bmp";
                 }},
        Accepted{"push a.bin \\Temp\\ --no-compress -q",
                 [](const Options& o) { return o.args.size() == 2 && o.no_compress && o.quiet; }},
        Accepted{"tap 10 20 --right --double",
                 [](const Options& o) { return o.right && o.double_click; }},
        Accepted{"tap -5 20",
                 [](const Options& o) {
                     return o.args == std::vector<std::string>{"-5", "20"};
                 }},
        Accepted{"drag 1 2 3 4 --steps 5 --duration 0",
                 [](const Options& o) { return o.steps == 5 && o.duration_ms == 0; }},
        Accepted{"key enter tab a 65", [](const Options& o) { return o.args.size() == 4; }},
        Accepted{"wait --still 500 --limit 5",
                 [](const Options& o) { return o.still_ms == 500 && o.limit_ms == 5000; }},
        Accepted{"wait --match ref.png --tolerance 8",
                 [](const Options& o) { return o.match == "ref.png" && o.tolerance == 8; }},
        Accepted{"devices --wait 3 --broadcast 127.255.255.255",
                 [](const Options& o) {
                     return o.discover_ms == 3000 && o.broadcast == "127.255.255.255";
                 }},
        Accepted{"--timeout 2 ls",
                 [](const Options& o) { return o.timeout_ms == 2000 && o.args.empty(); }},
        Accepted{"text -- --not-an-option",
                 [](const Options& o) { return o.args[0] == "--not-an-option"; }},
        Accepted{"push --help", [](const Options& o) { return o.help && o.command == "push"; }},
        Accepted{"help push", [](const Options& o) { return o.command == "help"; }},
        Accepted{"--help", [](const Options& o) { return o.help && o.command.empty(); }},
        Accepted{"--version", [](const Options& o) { return o.version && o.command.empty(); }}));

struct Refused {
    const char* line;
    const char* error;
};

class RefusedLines : public testing::TestWithParam<Refused> {};

TEST_P(RefusedLines, OneClearLine) {
    Options o;
    std::string error;
    EXPECT_FALSE(parse_options(words(GetParam().line), env_of({}), o, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLines,
    testing::Values(
        Refused{"", "no command given (orv help lists them)"},
        Refused{"frobnicate", "unknown command frobnicate (orv help lists them)"},
        Refused{"info --password hunter2", "the password is never taken from the command line: set "
                                           "ORV_PASSWORD or use --password-file"},
        Refused{"info --password=hunter2", "the password is never taken from the command line: set "
                                           "ORV_PASSWORD or use --password-file"},
        Refused{"push onlyone", "usage: orv push LOCAL_FILE DEVICE_PATH [--no-compress]"},
        Refused{"tap 1", "usage: orv tap X Y [--right] [--double]"},
        Refused{"info --format png", "--format does not apply to info"},
        Refused{"ls --bogus", "unknown option --bogus"},
        Refused{"ls --timeout", "--timeout needs a value"},
        Refused{"ls --timeout 0", "--timeout takes a number from 1 to 3600"},
        Refused{"ls --json=1", "--json takes no value"},
        Refused{"wait", "wait needs either --match PICTURE or --still MS"},
        Refused{"wait --match a.png --still 10", "wait needs either --match PICTURE or --still MS"},
        Refused{"drag 1 2 3 4 --steps 0", "--steps takes a number from 1 to 1000"}));

TEST(Options, PasswordFileFromEnvironmentUnlessGiven) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse_options(words("info"), env_of({{"ORV_PASSWORD_FILE", "/run/pw"}}), o, error));
    EXPECT_EQ(o.password_file, "/run/pw");
    ASSERT_TRUE(parse_options(words("info --password-file mine"),
                              env_of({{"ORV_PASSWORD_FILE", "/run/pw"}}), o, error));
    EXPECT_EQ(o.password_file, "mine");
}

TEST(Options, Targets) {
    struct Case {
        const char* text;
        bool ok, serial;
        const char* host_or_path;
        uint16_t port;
    };
    const Case cases[] = {
        {"192.168.1.7", true, false, "192.168.1.7", 1899},
        {"dev.local:2001", true, false, "dev.local", 2001},
        {"serial:/tmp/pty", true, true, "/tmp/pty", 0},
        {"/dev/ttyUSB0", true, true, "/dev/ttyUSB0", 0},
        {"COM5", true, true, "COM5", 0},
        {"\\\\.\\COM12", true, true, "\\\\.\\COM12", 0},
        {"host:0", false, false, "", 0},
        {"host:99999", false, false, "", 0},
        {":1899", false, false, "", 0},
        {"", false, false, "", 0},
        {"serial:", false, false, "", 0},
        {"computer", true, false, "computer", 1899},
    };
    for (const auto& c : cases) {
        Target t;
        std::string error;
        ASSERT_EQ(parse_target(c.text, t, error), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(t.serial, c.serial) << c.text;
        EXPECT_EQ(c.serial ? t.path : t.host, c.host_or_path) << c.text;
        if (!c.serial) {
            EXPECT_EQ(t.port, c.port) << c.text;
        }
    }
}

TEST(Options, KeysAndNumbers) {
    EXPECT_EQ(parse_key("enter"), 13);
    EXPECT_EQ(parse_key("TAB"), 9);
    EXPECT_EQ(parse_key("a"), 'A');
    EXPECT_EQ(parse_key("7"), '7');
    EXPECT_EQ(parse_key("f1"), 0x70);
    EXPECT_EQ(parse_key("F12"), 0x7B);
    EXPECT_EQ(parse_key("200"), 200);
    EXPECT_EQ(parse_key("0x41"), 0x41);
    EXPECT_FALSE(parse_key("256"));
    EXPECT_FALSE(parse_key("nokey"));
    using Keys = std::vector<uint8_t>;
    EXPECT_EQ(parse_chord("enter"), Keys{13});
    EXPECT_EQ(parse_chord("ctrl+c"), (Keys{0x11, 'C'}));
    EXPECT_EQ(parse_chord("Ctrl+Shift+Esc"), (Keys{0x11, 0x10, 0x1B}));
    EXPECT_EQ(parse_chord("0x41+0x42"), (Keys{0x41, 0x42}));
    EXPECT_FALSE(parse_chord("ctrl+"));
    EXPECT_FALSE(parse_chord("ctrl++c"));
    EXPECT_FALSE(parse_chord("ctrl+nokey"));
    EXPECT_EQ(parse_number("0x1F", 0, 100), 31);
    EXPECT_FALSE(parse_number("12a", 0, 100));
    EXPECT_FALSE(parse_number("99999999999999999999999", 0, 100));
    EXPECT_FALSE(parse_number("-", -5, 5));
}

TEST(Options, EveryCommandHasHelp) {
    for (const auto& c : commands()) {
        const std::string h = command_help(c);
        EXPECT_EQ(h.rfind(std::string("usage: orv ") + c.name, 0), 0u) << h;
        EXPECT_NE(usage_text().find(std::string("  ") + c.name), std::string::npos) << c.name;
        // Its options with their defaults, and an example to copy.
        EXPECT_NE(h.find("  --timeout SECONDS"), std::string::npos) << c.name;
        EXPECT_NE(h.find(std::string("Example:\n  orv ")), std::string::npos) << c.name;
    }
    const std::string wait = command_help(*find_command("wait"));
    EXPECT_NE(wait.find("  --limit SECONDS"), std::string::npos);
    EXPECT_NE(wait.find("(30)"), std::string::npos);
    EXPECT_EQ(command_help(*find_command("info")).find("--limit"), std::string::npos);
}

} // namespace
} // namespace orv::cli
