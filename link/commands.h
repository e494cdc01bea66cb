// Command codes of the link and the program's command-name table.
//
// Every request starts with a CommandPacket naming one of the codes below (0x50 to 0x7D). The
// command-name table has 45 entries: entry k names code 0x50 + k (0x50 to 0x7C); entries without a
// name hold an empty text. The same names are the script keywords and appear in result logs, so
// lookups by name ignore letter case. 0x61 is named SLEEP because scripts use it as their pause
// step; on the link the same code is the acknowledgement (ACK). Pure data; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orv::link {

inline constexpr uint8_t kHello = 0x50;
inline constexpr uint8_t kResync = 0x51;
inline constexpr uint8_t kGetFrame = 0x52;
inline constexpr uint8_t kGetFrame4 = 0x53;
inline constexpr uint8_t kMouseDown = 0x54;
inline constexpr uint8_t kMouseUp = 0x55;
inline constexpr uint8_t kKeyDown = 0x56;
inline constexpr uint8_t kKeyUp = 0x57;
inline constexpr uint8_t kMouseMove = 0x58;
inline constexpr uint8_t kLaunch = 0x59;
inline constexpr uint8_t kNoAction5A = 0x5A;
inline constexpr uint8_t kDoubleClick = 0x5B;
inline constexpr uint8_t kGetDevInfo = 0x5C;
inline constexpr uint8_t kGetPalette = 0x5D;
inline constexpr uint8_t kRMouseDown = 0x5E;
inline constexpr uint8_t kRMouseUp = 0x5F;
inline constexpr uint8_t kRDoubleClick = 0x60;
inline constexpr uint8_t kAck = 0x61;   // acknowledgement packet and StatusWord "success"
inline constexpr uint8_t kSleep = 0x61; // script pause step; never sent
inline constexpr uint8_t kGetAltFrame = 0x62;
inline constexpr uint8_t kGetAltFrame2 = 0x63; // served exactly as 0x62
inline constexpr uint8_t kPaste = 0x64;
inline constexpr uint8_t kPing = 0x65;
inline constexpr uint8_t kInputBatch = 0x66;
inline constexpr uint8_t kGetDir = 0x67;
inline constexpr uint8_t kOpenRead = 0x68;
inline constexpr uint8_t kOpenWrite = 0x69;
inline constexpr uint8_t kCloseFile = 0x6A;
inline constexpr uint8_t kReadBlock = 0x6B;
inline constexpr uint8_t kWriteBlock = 0x6C;
inline constexpr uint8_t kDeleteFile = 0x6D;
inline constexpr uint8_t kRename = 0x6E;
inline constexpr uint8_t kSysInfo = 0x6F;
inline constexpr uint8_t kActivate = 0x70;
inline constexpr uint8_t kCopy = 0x71;
inline constexpr uint8_t kLogin = 0x72;
inline constexpr uint8_t kNak = 0x73; // StatusWord "failure"
inline constexpr uint8_t kReset = 0x74;
inline constexpr uint8_t kSuspend = 0x75;
inline constexpr uint8_t kGetProcesses = 0x76;
inline constexpr uint8_t kKillProcess = 0x77;
inline constexpr uint8_t kGetPrograms = 0x78;
inline constexpr uint8_t kSetTag = 0x79;
inline constexpr uint8_t kDisconnect = 0x7A;
inline constexpr uint8_t kShellOpen = 0x7B;
inline constexpr uint8_t kNewFolder = 0x7C;
inline constexpr uint8_t kSetName = 0x7D;

inline constexpr uint8_t kFirstCommand = 0x50;
inline constexpr uint8_t kLastCommand = 0x7D;
inline constexpr size_t kCommandNameCount = 45; // codes 0x50 to 0x7C

// StatusWord values (a u32 reply whose upper three bytes are 0).
inline constexpr uint32_t kStatusAck = kAck;
inline constexpr uint32_t kStatusNak = kNak;

inline constexpr bool is_command_code(uint32_t c) {
    return c >= kFirstCommand && c <= kLastCommand;
}
// Input codes: the codes an InputEvent may carry.
inline constexpr bool is_input_code(uint32_t c) {
    return c >= kMouseDown && c <= kRDoubleClick;
}
inline constexpr bool is_key_code(uint32_t c) {
    return c == kKeyDown || c == kKeyUp;
}

// The 45 entries, in code order (entry k names code 0x50 + k).
std::span<const std::string_view> command_name_table();
// Name of a code; empty when the code has no entry or no name.
std::string_view command_name(uint32_t code);
// Code of a name, matched without regard to letter case; 0 when no entry has that name (and for
// an empty name). A name that two entries share gives the lower code.
uint8_t command_code(std::string_view name);

} // namespace orv::link
