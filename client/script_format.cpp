// Reading and writing the script text format (see script_format.h).
#include "client/script_format.h"

#include "link/bytes.h"
#include "link/commands.h"
#include "link/packet.h"
#include "link/records.h"

namespace orv::client {
namespace {

// The codes of the keyword table: the command-name entries a script may use.
constexpr std::array<uint8_t, 24> kKeywordCodes = {
    link::kMouseDown,    link::kMouseUp,      link::kKeyDown,     link::kKeyUp,
    link::kMouseMove,    link::kLaunch,       link::kDoubleClick, link::kRMouseDown,
    link::kRMouseUp,     link::kRDoubleClick, link::kSleep,       link::kPaste,
    link::kGetDir,       link::kDeleteFile,   link::kRename,      link::kSysInfo,
    link::kActivate,     link::kCopy,         link::kReset,       link::kSuspend,
    link::kGetProcesses, link::kKillProcess,  link::kGetPrograms, link::kNewFolder,
};

void put16(uint8_t* p, int64_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

bool is_script_keyword(uint8_t code) {
    for (uint8_t k : kKeywordCodes)
        if (k == code) return true;
    return false;
}

bool is_playable_step(uint8_t code) {
    return link::is_input_code(code) || code == link::kLaunch || code == link::kReset ||
           code == link::kSuspend || code == link::kActivate || code == link::kKillProcess ||
           code == link::kGetProcesses;
}

uint8_t script_keyword_code(std::string_view keyword) {
    const uint8_t code = link::command_code(keyword);
    return (code != 0 && is_script_keyword(code)) ? code : 0;
}

int64_t read_script_number(std::string_view f) {
    size_t i = 0;
    while (i < f.size() && (f[i] == ' ' || f[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < f.size() && (f[i] == '-' || f[i] == '+')) negative = f[i++] == '-';
    int64_t v = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
        v = v * 10 + (f[i] - '0');
        if (v > 0xFFFFFFFFll) v = 0xFFFFFFFFll;
    }
    return negative ? -v : v;
}

bool split_script_line(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    size_t i = 0;
    while (fields.size() < kMaxScriptFields) {
        while (i < line.size() && line[i] == ',')
            ++i;
        if (i >= line.size()) break;
        const size_t start = i;
        while (i < line.size() && line[i] != ',')
            ++i;
        if (i - start > kMaxScriptField) return false;
        fields.push_back(line.substr(start, i - start));
    }
    return true;
}

Script parse_script(std::string_view text) {
    Script s;
    std::vector<std::string_view> fields;
    uint32_t pause = 0;
    size_t text_area = 0;
    size_t line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == ';') continue;
        if (!split_script_line(line, fields)) {
            s.problems.push_back({line_no, "a field is longer than 127 characters"});
            continue;
        }
        if (fields.empty()) continue;
        const uint8_t code = script_keyword_code(fields[0]);
        if (code == 0) continue;
        const std::string_view f2 = fields.size() > 1 ? fields[1] : std::string_view{};
        const std::string_view f3 = fields.size() > 2 ? fields[2] : std::string_view{};
        if (code == link::kSleep) {
            const int64_t ms = read_script_number(f2);
            pause = ms < 0 ? 0 : uint32_t(ms);
            continue;
        }
        if (s.events.size() >= kMaxScriptEvents) {
            s.truncated = true;
            break;
        }
        ScriptEvent e;
        e.code = code;
        e.pause_ms = pause;
        if (code == link::kLaunch) {
            if (text_area + f2.size() + 1 > kMaxLaunchTextArea) {
                s.truncated = true;
                break;
            }
            text_area += f2.size() + 1;
            e.text = std::string(f2);
        } else if (link::is_key_code(code)) {
            e.data[0] = uint8_t(read_script_number(f2));
        } else {
            put16(e.data.data(), read_script_number(f2));
            put16(e.data.data() + 2, read_script_number(f3));
        }
        s.events.push_back(std::move(e));
    }
    return s;
}

std::string format_script_line(const ScriptEvent& e) {
    if (!is_script_keyword(e.code) || e.code == link::kSleep || e.code == link::kLaunch) return {};
    std::string line(link::command_name(e.code));
    line += ',' + std::to_string(e.data[0]);
    if (!link::is_key_code(e.code))
        line = std::string(link::command_name(e.code)) + ',' + std::to_string(e.a()) + ',' +
               std::to_string(e.b());
    return line;
}

std::vector<uint8_t> encode_script_step(const ScriptEvent& e) {
    std::vector<uint8_t> out(link::kPacketSize + 4 +
                             (e.code == link::kLaunch ? e.text.size() + 1 : 0));
    if (e.code == link::kLaunch) {
        link::put_command_packet(out.data(), e.code);
        link::ByteWriter w(out.data() + link::kPacketSize, out.size() - link::kPacketSize);
        link::put_counted_text(w, e.text, uint32_t(kMaxLaunchTextArea));
        if (!w.ok()) out.clear(); // the reader never makes such a text
    } else {
        link::InputEvent event;
        event.code = e.code;
        event.data = e.data;
        link::encode(event, out);
    }
    return out;
}

} // namespace orv::client
