// One orv command from connection to exit code (see commands.h).
#include "cli/commands.h"

#include "cli/device.h"
#include "cli/local_files.h"
#include "cli/platform.h"
#include "cli/screen.h"
#include "cli/transfer.h"
#include "client/script_format.h"
#include "link/commands.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace orv::cli {
namespace {

using namespace link;
namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

constexpr size_t kMaxPasswordFile = 4096;
constexpr size_t kMaxScriptFile = 16u << 20;

double seconds_since(clock::time_point t) {
    return std::chrono::duration<double>(clock::now() - t).count();
}
void pause_ms(uint32_t ms) {
    if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The password as the user's system encodes it, in orv's UTF-8.
Failure password_text(std::optional<std::string>& password) {
    const auto utf8 = argument_to_utf8(*password);
    if (!utf8)
        return fail(kExitUsage, "the password is not text in the terminal's encoding (" +
                                    terminal_encoding() + ")");
    password = *utf8;
    return {};
}

Failure load_password(const Options& o, const EnvLookup& env,
                      std::optional<std::string>& password) {
    if (auto p = env("ORV_PASSWORD")) {
        password = *p;
        return password_text(password);
    }
    if (o.password_file.empty()) return {};
    std::string text;
    if (!read_small_file(o.password_file, kMaxPasswordFile, text))
        return fail(kExitLocal, "cannot read the password file " + o.password_file);
    // The first line, without its end.
    text = text.substr(0, text.find_first_of("\r\n"));
    password = text;
    return password_text(password);
}

// Device folder as GETDIR takes it: no trailing backslash (the device appends "\*.*").
std::string listing_folder(std::string folder) {
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

std::string device_parent(const std::string& path) {
    const size_t cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Draws the progress bar on a terminal, at most ten times a second.
class ProgressBar {
  public:
    ProgressBar(std::ostream& err, bool shown) : err_(err), shown_(shown) {}
    ~ProgressBar() {
        if (drawn_) err_ << "\n";
    }
    Progress callback() {
        if (!shown_) return {};
        return [this](uint64_t done, uint64_t total) {
            const auto now = clock::now();
            if (drawn_ && now - last_ < std::chrono::milliseconds(100) && done != total) return;
            last_ = now;
            drawn_ = true;
            err_ << progress_line(done, total) << std::flush;
        };
    }

  private:
    std::ostream& err_;
    bool shown_;
    bool drawn_ = false;
    clock::time_point last_{};
};

struct Context {
    const Options& o;
    std::ostream& out;
    std::ostream& err;
    DeviceSession& device;
    clock::time_point start;
    bool progress_shown;
};

Failure find_processes(DeviceSession& d, const std::string& who,
                       std::vector<ProgramRecord>& matches) {
    std::vector<ProgramRecord> all;
    if (auto f = d.programs(all)) return f;
    const auto pid = parse_number(who, 0, 0xFFFFFFFFll);
    for (const auto& p : all)
        if (pid ? p.process_id == uint32_t(*pid) : fold_name(p.exe_name) == fold_name(who))
            matches.push_back(p);
    if (matches.empty()) return fail(kExitDevice, "no process " + who + " on the device");
    return {};
}

Failure cmd_info(Context& c) {
    SysInfoReply sys;
    if (auto f = c.device.sysinfo(sys)) return f;
    c.out << format_info(c.device.info(), sys, c.o.json);
    return {};
}

Failure cmd_screenshot(Context& c, PictureFormat format) {
    FrameStore screen(c.device);
    if (auto f = screen.start()) return f;
    if (auto f = screen.grab()) return f;
    const fs::path path = c.o.args[0];
    if (auto f = write_picture(screen.rgb(), format, path)) return f;
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (!c.o.quiet || c.o.json)
        c.out << format_done("screenshot", c.device.info().name, path.string(), size,
                             seconds_since(c.start), c.o.json);
    return {};
}

// An empty listing is also what the device answers for a folder that does not exist or names a
// file: the parent's listing tells them apart.
Failure check_folder(DeviceSession& d, const std::string& folder) {
    const std::string path = listing_folder(folder);
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) return {}; // a drive or the root: always a folder
    const std::string name = path.substr(cut + 1);
    std::vector<DirEntry> siblings;
    if (auto f = d.list(path.substr(0, cut), siblings)) return f;
    for (const auto& e : siblings) {
        if (fold_name(e.name) != fold_name(name)) continue;
        if (e.attributes & kAttributeDirectory) return {};
        return fail(kExitDevice, folder + " is a file, not a folder");
    }
    return fail(kExitDevice, "no folder " + folder + " on the device");
}

Failure cmd_ls(Context& c) {
    const std::string folder = c.o.args.empty() ? std::string() : c.o.args[0];
    std::vector<DirEntry> entries;
    if (auto f = c.device.list(listing_folder(folder), entries)) return f;
    if (entries.empty())
        if (auto f = check_folder(c.device, folder)) return f;
    c.out << format_listing(folder.empty() ? "\\" : folder, entries, c.o.json);
    return {};
}

// LAUNCH has no reply: the program counts as started when, once the device has read the request
// (the PING behind it is answered), a process of its name is running that was not before.
Failure cmd_launch(Context& c) {
    const std::string& program = c.o.args[0];
    const std::string exe = fold_name(last_component(program));
    std::vector<ProgramRecord> before, after;
    if (auto f = c.device.programs(before)) return f;
    if (auto f = c.device.launch(program)) return f;
    if (auto f = c.device.ping()) return f;
    if (auto f = c.device.programs(after)) return f;
    for (const auto& p : after) {
        if (fold_name(p.exe_name) != exe) continue;
        bool known = false;
        for (const auto& q : before)
            known = known || q.process_id == p.process_id;
        if (!known) return {};
    }
    return fail(kExitDevice, "the device did not start " + program +
                                 " (no new process of that name; the device needs the program's "
                                 "full path, as \\Windows\\app.exe)");
}

Failure cmd_push(Context& c) {
    const fs::path local = c.o.args[0];
    std::string remote = c.o.args[1];
    if (!remote.empty() && remote.back() == '\\') remote += last_component(local.string());
    ProgressBar bar(c.err, c.progress_shown);
    TransferResult r;
    if (auto f = push_file(c.device, local, remote, !c.o.no_compress, bar.callback(), r)) return f;
    if (!c.o.quiet || c.o.json)
        c.out << format_done("push", local.string(), remote, r.bytes, seconds_since(c.start),
                             c.o.json);
    return {};
}

Failure cmd_pull(Context& c) {
    const std::string remote = c.o.args[0];
    fs::path local = c.o.args[1];
    std::error_code ec;
    if (fs::is_directory(local, ec)) {
        // The name comes from the command line, never from the device.
        const std::string name = last_component(remote);
        if (name.empty()) return fail(kExitUsage, "cannot tell a file name from " + remote);
        local /= name;
    }
    // The chunks asked for follow the size the device's listing shows.
    std::vector<DirEntry> entries;
    if (auto f = c.device.list(listing_folder(device_parent(remote)), entries)) return f;
    const DirEntry* found = nullptr;
    for (const auto& e : entries)
        if (fold_name(e.name) == fold_name(last_component(remote))) found = &e;
    if (!found || (found->attributes & kAttributeDirectory))
        return fail(kExitDevice, "the device cannot open " + remote);
    ProgressBar bar(c.err, c.progress_shown);
    TransferResult r;
    if (auto f =
            pull_file(c.device, remote, local, !c.o.no_compress, found->size, bar.callback(), r))
        return f;
    if (!c.o.quiet || c.o.json)
        c.out << format_done("pull", remote, local.string(), r.bytes, seconds_since(c.start),
                             c.o.json);
    return {};
}

Failure cmd_activate(Context& c) {
    const std::string& who = c.o.args[0];
    uint32_t window = 0;
    if (who.rfind("0x", 0) == 0 || who.rfind("0X", 0) == 0) {
        const auto w = parse_number(who, 1, 0xFFFFFFFFll);
        if (!w) return fail(kExitUsage, "bad window handle " + who);
        window = uint32_t(*w);
    } else {
        std::vector<ProgramRecord> matches;
        if (auto f = find_processes(c.device, who, matches)) return f;
        for (const auto& p : matches)
            if (p.window) window = p.window;
        if (!window) return fail(kExitDevice, "process " + who + " has no window");
    }
    if (auto f = c.device.activate(window)) return f;
    c.out << format_ok(c.o.json);
    return {};
}

Failure cmd_kill(Context& c) {
    std::vector<ProgramRecord> matches;
    if (auto f = find_processes(c.device, c.o.args[0], matches)) return f;
    for (const auto& p : matches)
        if (auto f = c.device.kill(p.process_id)) return f;
    c.out << format_ok(c.o.json);
    return {};
}

Failure point(const Options& o, size_t at, int& x, int& y) {
    const auto px = parse_number(o.args[at], -32768, 65535),
               py = parse_number(o.args[at + 1], -32768, 65535);
    if (!px || !py) return fail(kExitUsage, "coordinates are numbers from -32768 to 65535");
    x = int(*px);
    y = int(*py);
    return {};
}

Failure cmd_tap(Context& c) {
    int x = 0, y = 0;
    if (auto f = point(c.o, 0, x, y)) return f;
    if (c.o.double_click)
        return c.device.input(InputEvent::mouse(c.o.right ? kRDoubleClick : kDoubleClick, x, y));
    if (auto f = c.device.input(InputEvent::mouse(c.o.right ? kRMouseDown : kMouseDown, x, y)))
        return f;
    return c.device.input(InputEvent::mouse(c.o.right ? kRMouseUp : kMouseUp, x, y));
}

Failure cmd_drag(Context& c) {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (auto f = point(c.o, 0, x1, y1)) return f;
    if (auto f = point(c.o, 2, x2, y2)) return f;
    if (auto f = c.device.input(InputEvent::mouse(kMouseDown, x1, y1))) return f;
    const int steps = c.o.steps;
    for (int i = 1; i <= steps; ++i) {
        pause_ms(uint32_t(c.o.duration_ms / steps));
        const int x = x1 + (x2 - x1) * i / steps, y = y1 + (y2 - y1) * i / steps;
        if (auto f = c.device.input(InputEvent::mouse(kMouseMove, x, y))) return f;
    }
    return c.device.input(InputEvent::mouse(kMouseUp, x2, y2));
}

Failure cmd_key(Context& c) {
    std::vector<std::vector<uint8_t>> chords;
    for (const auto& k : c.o.args) {
        const auto chord = parse_chord(k);
        if (!chord) return fail(kExitUsage, "unknown key " + k);
        chords.push_back(*chord);
    }
    // A chord's keys go down in order and come up in reverse, as fingers hold them.
    for (const auto& chord : chords) {
        for (uint8_t vk : chord)
            if (auto f = c.device.input(InputEvent::key(kKeyDown, vk))) return f;
        for (auto vk = chord.rbegin(); vk != chord.rend(); ++vk)
            if (auto f = c.device.input(InputEvent::key(kKeyUp, *vk))) return f;
    }
    return {};
}

Failure cmd_text(Context& c) {
    std::string text = c.o.args[0];
    if (text == "-") {
        text.clear();
        const size_t limit = c.device.paste_limit();
        char buf[4096];
        while (std::cin.read(buf, sizeof buf) || std::cin.gcount() > 0) {
            text.append(buf, size_t(std::cin.gcount()));
            if (text.size() > 4 * limit)
                return fail(kExitUsage, "the text is longer than the device takes");
        }
        const auto utf8 = input_to_utf8(text);
        if (!utf8)
            return fail(kExitUsage, "the standard input is not text in the terminal's encoding (" +
                                        terminal_encoding() + ")");
        text = *utf8;
    }
    return c.device.paste(text);
}

// Steps a script may hold that orv refuses to replay: each would make the device read a payload
// or send a reply the script does not carry, and lose the stream's place.
bool replayable(uint8_t code) {
    return is_input_code(code) || code == kReset || code == kSuspend || code == kActivate ||
           code == kKillProcess || code == kGetProcesses;
}

Failure send_step(DeviceSession& d, const client::ScriptEvent& e) {
    if (e.code == kLaunch) return d.launch(e.text);
    if (e.code == kActivate || e.code == kKillProcess) {
        const uint32_t v = uint32_t(e.a()) | uint32_t(e.b()) << 16;
        return e.code == kActivate ? d.activate(v) : d.kill(v);
    }
    if (!is_input_code(e.code)) return d.bare(e.code);
    InputEvent ev;
    ev.code = e.code;
    ev.data = e.data;
    return d.input(ev);
}

// The script format passes over lines it does not know (the viewer plays what it can); orv
// refuses them, since a line it would skip is a step the user expects to happen.
Failure unknown_line(const std::string& path, const std::string& text) {
    size_t number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == ';') continue;
        std::string keyword = line.substr(first, line.find(',', first) - first);
        keyword.erase(keyword.find_last_not_of(" \t\r") + 1);
        if (client::script_keyword_code(keyword) == 0)
            return fail(kExitLocal, path + " line " + std::to_string(number) +
                                        " is not a step: " + shown_text(line.substr(first, 40)));
    }
    return {};
}

Failure load_script(const std::string& path, client::Script& script) {
    std::string text;
    if (!read_small_file(path, kMaxScriptFile, text))
        return fail(kExitLocal, "cannot read the script " + path);
    if (auto f = unknown_line(path, text)) return f;
    script = client::parse_script(text);
    if (!script.problems.empty())
        return fail(kExitLocal, path + " line " + std::to_string(script.problems[0].line) + ": " +
                                    script.problems[0].what);
    if (script.truncated)
        return fail(kExitLocal,
                    path + " holds more than a script may (10000 steps, 64 KB of launch texts)");
    for (const auto& e : script.events)
        if (e.code != kLaunch && !replayable(e.code))
            return fail(kExitLocal, path + ": " + std::string(command_name(e.code)) +
                                        " is not a step orv replays");
    if (script.events.empty()) return fail(kExitLocal, path + " holds no steps");
    return {};
}

Failure cmd_run(Context& c, const client::Script& script) {
    for (const auto& e : script.events) {
        pause_ms(e.pause_ms);
        if (auto f = send_step(c.device, e)) return f;
    }
    // PING answered means the device has read every step before it.
    if (auto f = c.device.ping()) return f;
    if (c.o.json) c.out << "{\"ok\":true,\"steps\":" << script.events.size() << "}\n";
    return {};
}

Failure cmd_wait(Context& c, const RgbPicture* reference) {
    FrameStore screen(c.device);
    if (auto f = screen.start()) return f;
    if (auto f = screen.grab()) return f;
    const auto deadline = c.start + std::chrono::milliseconds(c.o.limit_ms);
    auto last_change = clock::now();
    for (;;) {
        if (!screen.complete()) {
            // A damaged frame left a picture that was never received: neither compared nor still.
            last_change = clock::now();
        } else if (reference) {
            const int64_t d =
                picture_difference(screen.rgb(), *reference, screen.colour_bits(), c.o.tolerance);
            if (d < 0) return fail(kExitUsage, "the picture's size differs from the screen's");
            if (d == 0) break;
        } else if (clock::now() - last_change >= std::chrono::milliseconds(c.o.still_ms)) {
            break;
        }
        if (clock::now() >= deadline)
            return fail(kExitTimeout, std::string("the screen did not ") +
                                          (reference ? "match" : "settle") + " within " +
                                          std::to_string(c.o.limit_ms / 1000) + " s");
        pause_ms(100);
        bool changed = false;
        if (auto f = screen.poll(changed)) return f;
        if (changed) last_change = clock::now();
    }
    if (c.o.json) c.out << "{\"ok\":true,\"seconds\":" << seconds_since(c.start) << "}\n";
    return {};
}

Failure dispatch(Context& c, const client::Script& script, const RgbPicture* reference,
                 PictureFormat format) {
    const std::string& cmd = c.o.command;
    const auto& a = c.o.args;
    Failure f;
    if (cmd == "info") return cmd_info(c);
    if (cmd == "screenshot") return cmd_screenshot(c, format);
    if (cmd == "ls") return cmd_ls(c);
    if (cmd == "push") return cmd_push(c);
    if (cmd == "pull") return cmd_pull(c);
    if (cmd == "ps") {
        std::vector<ProgramRecord> programs;
        if ((f = c.device.programs(programs))) return f;
        c.out << format_programs(programs, c.o.json);
        return {};
    }
    if (cmd == "activate") return cmd_activate(c);
    if (cmd == "kill") return cmd_kill(c);
    if (cmd == "run") return cmd_run(c, script);
    if (cmd == "wait") return cmd_wait(c, reference);
    if (cmd == "rm")
        f = c.device.remove(a[0]);
    else if (cmd == "mv")
        f = c.device.rename(a[0], a[1]);
    else if (cmd == "mkdir")
        f = c.device.make_folder(listing_folder(a[0]));
    else if (cmd == "launch")
        f = cmd_launch(c);
    else if (cmd == "tap")
        f = cmd_tap(c);
    else if (cmd == "drag")
        f = cmd_drag(c);
    else if (cmd == "key")
        f = cmd_key(c);
    else if (cmd == "text")
        f = cmd_text(c);
    if (!f) c.out << format_ok(c.o.json);
    return f;
}

int report(std::ostream& err, const Failure& f, bool json) {
    if (f) err << format_error(f.code, f.message, json);
    return f.code;
}

// The arguments a command reads locally (numbers, key names, the file to push), checked before
// any link is opened.
Failure check_arguments(const Options& o) {
    int x = 0, y = 0;
    if (o.command == "tap") return point(o, 0, x, y);
    if (o.command == "drag") {
        if (auto f = point(o, 0, x, y)) return f;
        return point(o, 2, x, y);
    }
    if (o.command == "key")
        for (const auto& k : o.args)
            if (!parse_chord(k)) return fail(kExitUsage, "unknown key " + k);
    if (o.command == "push") {
        std::error_code ec;
        if (!fs::is_regular_file(o.args[0], ec))
            return fail(kExitLocal, "not a file: " + o.args[0]);
    }
    if (o.command == "activate" && (o.args[0].rfind("0x", 0) == 0 || o.args[0].rfind("0X", 0) == 0))
        if (!parse_number(o.args[0], 1, 0xFFFFFFFFll))
            return fail(kExitUsage, "bad window handle " + o.args[0]);
    return {};
}

// A device server serves one viewer at a time: while it is in a session it leaves a new
// connection waiting unanswered and does not answer discovery either. A HELLO that went
// unanswered is explained so when the device's address is silent to discovery too.
Failure silence_explained(const Target& t, const Options& o, const Failure& f) {
    std::vector<FoundDevice> found;
    if (discover(t.host, 1500, found)) return f; // not an address discovery can ask
    if (!found.empty()) return f;
    return fail(kExitConnection,
                "the device at " + t.host + ":" + std::to_string(t.port) +
                    " is busy, most likely in use by another viewer: it took the connection but "
                    "answered neither HELLO within " +
                    std::to_string(o.timeout_ms / 1000) +
                    " s nor discovery (a device serves one viewer at a time)");
}

// The arguments that name device things (paths, programs, pasted text, process names), from the
// terminal's encoding to orv's UTF-8; local paths stay as the system gave them.
Failure device_arguments(Options& o) {
    static const std::vector<std::pair<std::string, std::vector<size_t>>> texts = {
        {"ls", {0}},   {"rm", {0}},   {"mv", {0, 1}}, {"mkdir", {0}}, {"launch", {0}},
        {"push", {1}}, {"pull", {0}}, {"text", {0}},  {"kill", {0}},  {"activate", {0}}};
    for (const auto& [name, at] : texts) {
        if (name != o.command) continue;
        for (size_t i : at) {
            if (i >= o.args.size()) continue;
            const auto utf8 = argument_to_utf8(o.args[i]);
            if (!utf8)
                return fail(kExitUsage, "argument " + std::to_string(i + 1) +
                                            " is not text in the terminal's encoding (" +
                                            terminal_encoding() + ")");
            o.args[i] = *utf8;
        }
    }
    return {};
}

} // namespace

int run_command(const Options& given, const EnvLookup& env, std::ostream& out, std::ostream& err) {
    const auto start = clock::now();
    Options o = given;
    if (o.version) {
        out << version_text();
        return kExitOk;
    }
    if (auto f = device_arguments(o)) return report(err, f, o.json);
    if (o.command.empty() || o.command == "help") {
        const CommandInfo* c = o.args.empty() ? nullptr : find_command(o.args[0]);
        if (!o.args.empty() && !c)
            return report(err, fail(kExitUsage, "unknown command " + o.args[0]), o.json);
        out << (c ? command_help(*c) : usage_text());
        return kExitOk;
    }
    if (o.help) {
        out << command_help(*find_command(o.command));
        return kExitOk;
    }
    if (o.command == "devices") {
        std::vector<FoundDevice> found;
        if (auto f = discover(o.broadcast, o.discover_ms, found)) return report(err, f, o.json);
        for (auto& d : found)
            d.name = device_to_utf8(d.name);
        out << format_devices(found, o.json);
        return kExitOk;
    }
    // Everything that can be checked here is checked before the device is disturbed.
    if (auto f = check_arguments(o)) return report(err, f, o.json);
    PictureFormat format = PictureFormat::png;
    if (o.command == "screenshot") {
        if (!picture_format(o.format, o.args[0], format))
            return report(err,
                          fail(kExitUsage, "name the picture format: --format png|bmp|gif|jpeg"),
                          o.json);
        if (format == PictureFormat::png && !png_available())
            return report(err, fail(kExitUsage, "this build writes no PNG; use .bmp, .gif or .jpg"),
                          o.json);
    }
    client::Script script;
    if (o.command == "run")
        if (auto f = load_script(o.args[0], script)) return report(err, f, o.json);
    RgbPicture reference;
    if (o.command == "wait" && !o.match.empty())
        if (auto f = read_picture(o.match, reference)) return report(err, f, o.json);
    std::optional<std::string> password;
    if (auto f = load_password(o, env, password)) return report(err, f, o.json);
    Target target;
    std::string error;
    if (!parse_target(o.device, target, error)) return report(err, fail(kExitUsage, error), o.json);

    Failure f;
    std::unique_ptr<ByteStream> link = open_link(target, o.timeout_ms, f);
    if (!link) return report(err, f, o.json);
    DeviceSession device(*link, o.timeout_ms);
    if ((f = device.handshake(password))) {
        if (device.hello_silent() && !target.serial) f = silence_explained(target, o, f);
        if (f.code == kExitPassword && !password)
            f.message += ": set ORV_PASSWORD or use --password-file";
        return report(err, f, o.json);
    }
    Context c{o, out, err, device, start, stderr_is_terminal() && !o.quiet && !o.json};
    f = dispatch(c, script, o.match.empty() ? nullptr : &reference, format);
    if (f.code != kExitConnection && f.code != kExitTimeout) device.disconnect();
    return report(err, f, o.json);
}

} // namespace orv::cli
