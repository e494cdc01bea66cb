// The per-slot window record and the program-wide state of the session engine.
//
// GUI-thread contract (the device window, the explorer and the device tools rely on it):
// - The session thread never touches a window: it posts WM_CLOSE when the link is gone, and
//   WM_COMMAND kRefreshCommand after replacing the bitmaps for a new palette, and invalidates the
//   changed area with InvalidateRect (which any thread may call).
// - Paint: take `paint_lock`, then use `frames` (bitmaps and their pixels); the session thread
//   holds the same lock while it brings a decoded frame into a bitmap and while it replaces the
//   FrameStore after a palette change, so a paint never sees freed or half-written bitmaps. The
//   lock is held only for a copy into the bitmap, never across a network wait.
// - Words the GUI thread writes while the thread runs (scale, rotation, flip, mode, request,
//   request done, refresh, sixteen_colour) are atomics read whole.
// - The event queue is appended to under `queue_lock`; the session thread empties it under the
//   same lock.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "viewer/session/link_win.h"
#include "viewer/session/session_rules.h"
#include "viewer/session/slot_table.h"

namespace orv::session {

constexpr uint32_t kModeNormal = 0;
constexpr uint32_t kModeRecording = 40009;
constexpr uint32_t kModePlaying = 40010;
constexpr uint32_t kModeStopped = 40011;
constexpr uint32_t kModePaused = 40094;
constexpr WPARAM kRefreshCommand = 40001; // "Refresh display"
constexpr uint32_t kEventQueueCapacity = 512;

// The three DIB sections and four buffers of one slot (created after the handshake, replaced on a
// palette change, freed at teardown). Owned through ViewWindowRecord::frames.
struct FrameStore {
    HBITMAP main_bitmap = nullptr, alt_bitmap = nullptr, sixteen_bitmap = nullptr;
    uint8_t* main_pixels = nullptr; // owned by the DIB sections
    uint8_t* alt_pixels = nullptr;
    uint8_t* sixteen_pixels = nullptr;
    std::vector<uint8_t> reference, scratch, alt_reference, receive; // F, F, F, 2F bytes
    FrameStore() = default;
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;
    ~FrameStore();
};

struct ViewWindowRecord {
    std::atomic<uint32_t> scale{1};
    std::atomic<uint32_t> rotation{0};
    uint32_t skin_number = 0;
    std::atomic<HWND> window{nullptr};
    std::atomic<HWND> explorer_window{nullptr};
    std::atomic<HWND> toolbar{nullptr};
    std::atomic<uint32_t> alive{0};
    std::atomic<uint32_t> sixteen_colour{0};
    uint32_t queue_events = 0;
    uint32_t open_maximized = 0;
    uint32_t show_cursor = 0;
    std::atomic<uint32_t> flip{0};
    std::atomic<uint32_t> refresh{18};
    uint32_t recording_method = 0;
    uint32_t capture_target = 0;
    uint32_t image_format = 0;
    uint32_t definition_index = 0;

    std::mutex queue_lock;
    std::mutex batch_lock;                          // one queue flush at a time, in order
    uint32_t queued_count = 0;                      // under queue_lock
    std::vector<uint8_t> event_queue;               // 512 x 8 bytes while a window is open

    std::atomic<uint32_t> frame_counter{0};
    std::atomic<uint32_t> request{'R'};
    std::atomic<uint32_t> request_result{0};
    std::atomic<uint32_t> request_done{0};
    std::atomic<uint32_t> mode{kModeNormal};

    std::mutex paint_lock;
    std::unique_ptr<FrameStore> frames;             // replaced only under paint_lock
    std::array<uint8_t, 1024> palette{};            // this device's palette (R, G, B, reserved)
    std::unique_ptr<orv::link::FrameDecoder> decoder; // the session thread's own

    HANDLE thread = nullptr;
    std::atomic<int32_t> skin_x{0}, skin_y{0};      // the screen's place inside the skin
    std::atomic<int32_t> toolbar_height{0};
};

// Program-wide buffers of the one-shot requests (filled by the requesting window before it posts
// the request, read after request done is seen).
struct RequestBuffers {
    std::string path;                               // 'g' and 'm'
    std::array<char, 256> old_name{}, new_name{};   // 'n'
    std::array<uint8_t, 48> device_info{};          // 'o'
    uint32_t program_count = 0;                     // 'x'
    std::vector<uint8_t> programs = std::vector<uint8_t>(kMaxPrograms * kProgramRecordSize);
    uint32_t listing_size = 0;                      // bytes of the listing in the receive buffer
};

// Where playback, AVI recording and file transfer plug into the session thread.
struct SessionHooks {
    // One playback step; true when it went on normally (then the thread paces and may run a
    // frame pass), false to go straight back to the top of the loop.
    std::function<bool(uint32_t slot)> playback_step;
    // Whether video updates run during playback ("Disable video update" off).
    std::function<bool(uint32_t slot)> playback_video;
    // Appends the current frame to the open AVI stream, if any.
    std::function<void(uint32_t slot)> avi_frame;
    // The receive-files ('h') and send-files ('i') transfers; they set an idle request when done.
    std::function<void(uint32_t slot, uint32_t request)> transfer;
};

struct SessionProgram {
    SlotTable slots;
    std::array<ViewWindowRecord, kSlotCount> windows;
    std::array<Link, kSlotCount> links;
    ActiveSyncRotation activesync;
    RequestBuffers requests;
    SessionHooks hooks;
    // Program-wide lock of the device palette and the BITMAPINFO scratch (also used by painting
    // and captures when they describe bitmaps to GDI).
    std::mutex bitmap_lock;
    std::array<uint8_t, 1024> device_palette{};
};

} // namespace orv::session
