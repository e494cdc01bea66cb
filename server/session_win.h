// The session thread and its dispatcher: one command read and carried out per turn, the password
// gate, and the handlers of every command (split by concern over session_win.cpp, input_win.cpp,
// files_win.cpp and programs_win.cpp). Everything here runs on the session thread.
//
// Lengths a peer sends are bounded before use. A request whose payload would overrun a buffer is
// refused without reading the payload (its bytes are then read as packets and dropped, which
// costs no more of the stream than any other malformed request), and commands with a reply answer
// with their failure form so that the viewer is not left waiting. File handles are those this
// session opened; they are closed when the session ends.
#pragma once

#include "server/server_state_win.h"

#include <span>
#include <string>
#include <vector>

namespace orv::server {

inline constexpr size_t kTransferBufferBytes = 36864;
inline constexpr size_t kMaxOpenFiles = 64;
inline constexpr uint32_t kBadHandle = 0xFFFFFFFF;
// The command scratch holds at least a whole chunk and a whole names block of a listing.
inline constexpr size_t kMinScratchBytes = 131072;

struct Session {
    ServerState& state;
    std::vector<uint8_t> scratch;  // received texts, chunk bytes, listings, clipboard text
    std::vector<uint8_t> transfer; // ChunkHeader and a chunk payload
    std::vector<HANDLE> files;     // files this session opened
    bool was_connected = false;

    explicit Session(ServerState& s);
    ~Session();

    bool read_exact(void* buffer, size_t n);
    bool write(const void* buffer, size_t n);
    bool write_u32(uint32_t v);
    void send_ack();
    // A counted text of at most kMaxPathText bytes as UTF-16; nothing when its length is out of
    // bounds (a length the buffer cannot hold is not read at all) or the bytes did not arrive.
    std::optional<std::u16string> read_counted_text();
    // A fixed text of n bytes as UTF-16 (at most 255 characters).
    std::optional<std::u16string> read_fixed_text(size_t n);

    HANDLE file_of(uint32_t wire) const;
    uint32_t adopt_file(HANDLE h);
    void close_file(uint32_t wire);
    void close_all_files();
};

DWORD WINAPI session_thread(void* state);

// Handlers by concern.
void on_mouse(Session& s, uint8_t code);
void on_key(Session& s, uint8_t code);
void on_input_batch(Session& s);
void on_paste(Session& s);
void on_copy(Session& s);

void on_open_file(Session& s, bool write);
void on_close_file(Session& s);
void on_read_block(Session& s);
void on_write_block(Session& s);
void on_delete_file(Session& s);
void on_rename(Session& s);
void on_get_dir(Session& s);

void on_launch(Session& s);
void on_shell_open(Session& s);
void on_activate(Session& s);
void on_kill_process(Session& s);
void on_get_programs(Session& s);
void on_sysinfo(Session& s);

// Deletes a folder and everything in it (DELETEFILE on a folder); false when anything stayed.
bool delete_tree(const std::wstring& folder);

} // namespace orv::server
