// The session thread and its dispatcher: one command read and carried out per turn, the password
// gate, and the handlers of every command (split by concern over session_win.cpp, input_win.cpp,
// files_win.cpp and programs_win.cpp). Everything here runs on the session thread.
//
// Lengths a peer sends are bounded before use (server/requests.h). A payload the server will not
// use is never read as commands: up to kMaxSkipBytes it is read and dropped, a longer one ends
// the session; commands with a reply answer with their failure form first. File handles are
// those this session opened, in a table of the session's own generation: when the generation
// changes (a session ended or began) the table is emptied, its files closed and unfinished
// uploads thrown away. Uploads go to a temporary file beside the target, which replaces the
// target only at CLOSEFILE.
#pragma once

#include "link/chunk_zlib.h"
#include "server/requests.h"
#include "server/server_state_win.h"
#include "win/handle.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::server {

inline constexpr size_t kTransferBufferBytes = 36864;
inline constexpr size_t kMaxOpenFiles = 64;
inline constexpr uint32_t kBadHandle = 0xFFFFFFFF;
// The command scratch holds at least a whole chunk and a whole names block of a listing.
inline constexpr size_t kMinScratchBytes = 131072;

// A file a session opened; uploads write `temp` and name the `target` it replaces.
// `created_target`: the upload found no target and made an empty one, which goes again when the
// upload does not complete.
struct OpenFile {
    win::Handle handle;
    std::wstring target, temp;
    bool created_target = false;
};

struct Session {
    ServerState& state;
    std::vector<uint8_t> scratch;  // received texts, chunk bytes, listings, clipboard text
    std::vector<uint8_t> transfer; // ChunkHeader and a chunk payload
    link::ChunkDeflater deflater;  // READBLOCK's compressor
    // The reply to the READBLOCK most likely next (the following chunk of the file just read,
    // same flags), built while the PC takes in the last one, and the request it answers.
    std::vector<uint8_t> ahead;
    std::optional<link::ChunkHeader> ahead_request;
    size_t ahead_length = 0;
    std::vector<OpenFile> files; // files the current generation opened
    uint32_t generation = 0;     // the session generation `files` belongs to
    // The client asked CAPABILITIES in this session: it speaks the extensions the answer names
    // (NEWFOLDER with a path). Until then every code means what the catalogue says.
    bool extended = false;
    // The client chose tile frames with FRAMECODING (only after asking CAPABILITIES).
    bool tile_frames = false;

    explicit Session(ServerState& s);
    ~Session();

    // The session still is the one this thread serves (no end or beginning since the last
    // sync); reads and writes fail otherwise.
    bool current() const;
    // Takes up the current generation, dropping the previous one's files.
    void sync_generation();

    bool read_exact(void* buffer, size_t n);
    // A payload of `announced` bytes the server will not use: read and dropped when bounded,
    // otherwise the session ends. Either way no byte of it is read as a command.
    void refuse_payload(uint64_t announced);
    bool write(const void* buffer, size_t n);
    bool write_u32(uint32_t v);
    void send_ack();
    // A counted text of at most kMaxPathText bytes as UTF-16; nothing when its length is out of
    // bounds (a length the buffer cannot hold is refused as refuse_payload says) or the bytes
    // did not arrive.
    std::optional<std::u16string> read_counted_text();
    // A counted text naming a file or folder: also nothing for raw device and network paths.
    std::optional<std::u16string> read_file_path();
    // A fixed text of n bytes as UTF-16 (at most 255 characters).
    std::optional<std::u16string> read_fixed_text(size_t n);

    OpenFile* file_of(uint32_t wire);
    uint32_t adopt_file(OpenFile f);
    // Closes a file; an upload is flushed and replaces its target.
    void close_file(uint32_t wire);
    // Closes every file; unfinished uploads are thrown away (their temporary file, and the
    // target when the upload made it).
    void drop_all_files();
    void forget_read_ahead() { ahead_request.reset(); }
};

DWORD session_thread(void* state);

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
void on_new_folder(Session& s);
void on_get_dir(Session& s);

void on_launch(Session& s);
void on_shell_open(Session& s);
void on_activate(Session& s);
void on_kill_process(Session& s);
void on_get_programs(Session& s);
void on_sysinfo(Session& s);

// Closes an unfinished upload and removes what it left: its temporary file, and its target when
// the upload made it empty.
void discard_upload(OpenFile& f);

// Deletes a folder and everything in it (DELETEFILE on a folder); false when anything stayed.
bool delete_tree(const std::wstring& folder);

} // namespace orv::server
