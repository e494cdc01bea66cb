// The per-slot records of the session engine and its program-wide state.
//
// A slot's view window record is split in two: SessionState, what the engine owns (the session
// thread, the frame bitmaps, the event queue, the job queue, and the few words by which the
// window steers the engine), and WindowPrefs, what only the device window uses (scale, rotation,
// skin, capture and recording choices). The engine never reads WindowPrefs.
//
// Threads:
// - The GUI thread fills both records before start_session; afterwards it writes only the
//   steering words of SessionState (mode, refresh, flip, sixteen_colour), each an atomic read
//   whole by the session thread, and hands work to the session thread as jobs
//   (session_jobs_win.h), which come back by kMsgJobDone.
// - The session thread never calls into a window: it posts the messages of
//   viewer/res/app_messages.h to SessionState::window.
// - Paint: take `paint_lock`, then use `frames` (bitmaps and their pixels); the session thread
//   holds the same lock while its frame store (`reception`, the client core's one frame
//   reception, whose shown picture is a bitmap's pixels) applies a frame or is cleared, and while
//   it replaces the FrameBitmaps after a palette change, so a paint never sees freed or
//   half-written bitmaps. The lock is held only for decoding a received frame, never across a
//   network wait.
// - The event queue is appended to under `queue_lock`; the session thread empties it under the
//   same lock.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/frame_store.h"
#include "link/commands.h"
#include "link/frame_codec.h"
#include "link/records.h"
#include "viewer/session/link_win.h"
#include "viewer/session/session_jobs_win.h"
#include "viewer/session/session_rules.h"
#include "viewer/session/slot_table.h"
#include "win/gdi.h"
#include "win/handle.h"

namespace orv::session {

// What a device window is doing; the values are the numbers of the commands that set each mode.
enum class WindowMode : uint32_t {
    normal = 0,
    recording = 40009,
    playing = 40010,
    stopped = 40011,
    paused = 40094,
};

constexpr uint32_t kEventQueueCapacity = 512;

// The one-shot requests: GETDIR, DELETEFILE, NEWFOLDER, RENAME, SYSINFO, GETPROGRAMS.
constexpr bool is_one_shot_request(uint32_t code) {
    return code == orv::link::kGetDir || code == orv::link::kDeleteFile ||
           code == orv::link::kNewFolder || code == orv::link::kRename ||
           code == orv::link::kSysInfo || code == orv::link::kGetPrograms;
}

// The three DIB sections and the receive buffer of one slot (created after the handshake,
// replaced on a palette change, freed at teardown). Owned through SessionState::frames. The
// frames are decoded into the bitmaps' pixels by SessionState::reception.
struct FrameBitmaps {
    orv::win::Bitmap main_bitmap, alt_bitmap, sixteen_bitmap;
    uint8_t* main_pixels = nullptr; // owned by the DIB sections
    uint8_t* alt_pixels = nullptr;
    uint8_t* sixteen_pixels = nullptr;
    std::vector<uint8_t> receive; // the header and a payload: 2F + 20 bytes
    uint32_t generation = 0;      // tells bitmaps apart that happen to share an address
};

// The engine's part of a slot.
struct SessionState {
    std::atomic<HWND> window{nullptr}; // the device window: receives the engine's messages
    std::atomic<uint32_t> alive{0};    // the session thread runs while non-zero
    orv::win::Handle thread;

    // Steering words, written by the window at any time.
    std::atomic<WindowMode> mode{WindowMode::normal};
    std::atomic<uint32_t> refresh{18};       // frames per second, held to 1..18
    std::atomic<uint32_t> input_prompt{0};   // tick of a click or key sent, 0: none (pace)
    std::atomic<uint32_t> flip{0};           // show the alternate screen
    std::atomic<uint32_t> sixteen_colour{0}; // fetch 4-bit pictures (cleared by the handshake
                                             // for devices that are not 16 bpp)
    // What the device does beyond the catalogue (link/capabilities.h flags), asked by the
    // session thread before its first frame; 0 until then and for a device that follows the
    // catalogue alone.
    std::atomic<uint32_t> device_caps{0};

    std::mutex queue_lock;
    std::mutex batch_lock;            // one queue flush at a time, in order
    uint32_t queued_count = 0;        // under queue_lock
    std::vector<uint8_t> event_queue; // 512 x 8 bytes while a window is open

    std::atomic<uint32_t> frame_counter{0};
    std::atomic<bool> handshaking{false}; // a handshake runs on this slot (see handshake)

    // The job queue (session_jobs_win.h): appended to by the GUI thread and emptied by the
    // session thread, both under job_lock; `running` is the job the thread has taken up.
    std::mutex job_lock;
    std::deque<JobPtr> jobs;
    JobPtr running;
    uint32_t next_job_id = 0; // under job_lock
    // The one-shot request posted last (post_request's tag) and the one served last: only the
    // request posted last stores its results in the slot's request buffers.
    std::atomic<uint32_t> request_tag{0};
    std::atomic<uint32_t> served_tag{0};

    std::mutex paint_lock;
    std::unique_ptr<FrameBitmaps> frames; // replaced only under paint_lock
    std::array<uint8_t, 1024> palette{};  // this device's palette (R, G, B, reserved)
    // The frame reception, used under paint_lock: shaped for the screen shown now and pointed at
    // its bitmap's pixels (`reception_for` names the bitmaps' generation, 0 for none). Its
    // decoder lives as long as the geometry, so the tile frames' stream survives new bitmaps.
    orv::client::FrameStore reception;
    uint32_t reception_for = 0;
    uint32_t bitmaps_made = 0; // generations handed out, under paint_lock
};

// The device window's part of a slot: its choices, kept per connection. The engine reads none.
struct WindowPrefs {
    uint32_t scale = 1;    // 1 to 4
    uint32_t rotation = 0; // view rotation: 0, 90, 180, 270
    uint32_t skin_number = 0;
    HWND explorer_window = nullptr;
    HWND toolbar = nullptr;
    uint32_t queue_events = 0;
    uint32_t open_maximized = 0;
    uint32_t show_cursor = 0;
    uint32_t recording_method = 0; // 0 script events, 1 AVI video
    uint32_t capture_target = 0;
    uint32_t image_format = 0;
    uint32_t definition_index = 0;
    int32_t skin_x = 0, skin_y = 0; // the screen's place inside the skin
    int32_t toolbar_height = 0;
};

// One slot's request buffers: the parameters are filled by the requesting window before it posts
// the request; the results are written by the session thread only for the request posted last,
// and read after it is reported served.
struct SlotRequest {
    std::string path;                             // GETDIR, DELETEFILE, NEWFOLDER
    std::array<char, 256> old_name{}, new_name{}; // RENAME
    uint32_t result = 0; // DELETEFILE, NEWFOLDER, RENAME: the device's status word
    std::array<uint8_t, orv::link::kSysInfoReplySize> device_info{}; // SYSINFO
    uint32_t device_info_size = 0; // bytes of it that arrived (a short reply leaves the rest 0)
    uint32_t program_count = 0;    // GETPROGRAMS
    std::vector<uint8_t> programs; // program_count x 256 bytes
    std::vector<uint8_t> listing;  // GETDIR: head, records and names
    uint32_t listing_size = 0;     // bytes of the listing
};

// Where playback and AVI recording plug into the session thread.
struct SessionHooks {
    // One playback step; true when it went on normally (then the thread paces and may run a
    // frame pass), false to go straight back to the top of the loop.
    std::function<bool(uint32_t slot)> playback_step;
    // Whether video updates run during playback ("Disable video update" off).
    std::function<bool(uint32_t slot)> playback_video;
    // Called after each frame pass while the window records; appends the current frame when the
    // recording method is AVI and a stream is open.
    std::function<void(uint32_t slot)> avi_frame;
};

struct SessionProgram {
    SlotTable slots;
    std::array<SessionState, kSlotCount> sessions;
    std::array<WindowPrefs, kSlotCount> windows;
    std::array<Link, kSlotCount> links;
    std::array<SlotRequest, kSlotCount> requests;
    ActiveSyncRotation activesync;
    SessionHooks hooks;
    // Program-wide lock of the device palette and the BITMAPINFO scratch (also used by painting
    // and captures when they describe bitmaps to GDI).
    std::mutex bitmap_lock;
    std::array<uint8_t, 1024> device_palette{};
};

} // namespace orv::session
