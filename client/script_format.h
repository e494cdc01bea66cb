// The script text format: one input step per line, as recordings are saved and as playback and
// the command-line client read them.
//
// A line is split at commas into at most five fields (a run of commas is one separator, so no
// field is empty; what follows the fifth field is skipped). Field 1 is a keyword of the command
// names, matched without regard to case; lines whose keyword is empty or not a script keyword
// are ignored, and so is a line starting with ';'. SLEEP,ms sets the pause given to every
// following event until the next SLEEP. LAUNCH,text names a program. KEYDOWN,code and KEYUP,code
// carry the key code modulo 256; every other keyword carries fields 2 and 3 as 16-bit numbers.
//
// The reader is bounded: a field longer than kMaxScriptField characters makes its line a
// problem (the line is skipped, never cut into a different command), and the table stops at
// kMaxScriptEvents events and kMaxLaunchTextArea bytes of launch texts, reported as `truncated`.
// Portable and pure; any thread may call it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::client {

inline constexpr size_t kMaxScriptFields = 5;
inline constexpr size_t kMaxScriptField = 127;      // characters of one field
inline constexpr size_t kMaxScriptEvents = 10000;   // events of one script
inline constexpr size_t kMaxLaunchTextArea = 65536; // launch texts with their zeros

// One step of a script: an input event (code and four data bytes, as the link carries it) and
// the pause in milliseconds to wait before sending it. A launch step carries its text.
struct ScriptEvent {
    uint8_t code = 0;
    std::array<uint8_t, 4> data{};
    uint32_t pause_ms = 0;
    std::string text; // LAUNCH only

    uint16_t a() const { return uint16_t(data[0] | data[1] << 8); }
    uint16_t b() const { return uint16_t(data[2] | data[3] << 8); }
    bool operator==(const ScriptEvent&) const = default;
};

struct ScriptProblem {
    size_t line = 0; // from 1
    std::string what;
};

struct Script {
    std::vector<ScriptEvent> events;
    std::vector<ScriptProblem> problems; // lines skipped because they could not be read safely
    bool truncated = false;              // the event or launch text limit was reached
};

// True for the codes the keyword table names (SLEEP included).
bool is_script_keyword(uint8_t code);
// True for the steps a playback may send on a live session: input, LAUNCH, and the commands the
// device reads exactly four bytes after, or nothing, and never answers. The others (PASTE, GETDIR,
// DELETEFILE, RENAME, SYSINFO, COPY, GETPROGRAMS, NEWFOLDER) would make the device read a payload
// the step does not carry, or answer where the session expects a frame, and lose the link's place.
bool is_playable_step(uint8_t code);
// The keyword's code, 0 when the text is not a script keyword.
uint8_t script_keyword_code(std::string_view keyword);

// The number reader of the format: leading blanks skipped, optional sign, digits up to the first
// other character, 0 without digits. Values beyond 32 bits saturate.
int64_t read_script_number(std::string_view field);

// Splits one line (without its end) into its fields; false when a field is too long.
bool split_script_line(std::string_view line, std::vector<std::string_view>& fields);

// Reads a whole script text (ANSI; lines end with CR LF, a bare LF or the end of the text).
Script parse_script(std::string_view text);

// The line a recorder writes for an event (without the line end): "KEYDOWN,13" or
// "MOUSEDOWN,10,20". Empty for codes that are not keywords, SLEEP and LAUNCH.
std::string format_script_line(const ScriptEvent& e);

// The bytes a step is sent to the device as: an 8-byte event, or for LAUNCH the packet, the u32
// length of the text with its zero, and the text with its zero (empty when the text is beyond
// what a script may hold).
std::vector<uint8_t> encode_script_step(const ScriptEvent& e);

} // namespace orv::client
