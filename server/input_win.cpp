// Input injection and the clipboard: mouse and key commands, INPUTBATCH, PASTE and COPY.
#include "server/session_win.h"

#include "link/commands.h"
#include "link/records.h"
#include "server/platforms.h"
#include "server/requests.h"
#include "win/text.h"

#include <algorithm>

namespace orv::server {
namespace {

constexpr DWORD kLeftDown = 0x8003, kLeftUp = 0x8005, kRightDown = 0x8009, kRightUp = 0x8011;
// The clipboard may be open in another program for a moment (a focused window still handling
// the Ctrl+V of a PASTE): try again for up to this long before giving up.
constexpr DWORD kClipboardRetryMs = 1000;
constexpr DWORD kClipboardRetryStepMs = 20;

bool open_clipboard(HWND owner) {
    for (DWORD waited = 0;; waited += kClipboardRetryStepMs) {
        if (OpenClipboard(owner)) return true;
        if (waited >= kClipboardRetryMs) return false;
        Sleep(kClipboardRetryStepMs);
    }
}

void mouse_at(Session& s, DWORD flags, uint16_t x, uint16_t y) {
    const CaptureState& c = s.state.capture;
    DWORD ax = absolute_mouse(x, c.screen_width), ay = absolute_mouse(y, c.screen_height);
    mouse_event(flags, ax, ay, 0, 0);
}

void mouse_code(Session& s, uint8_t code, uint16_t x, uint16_t y) {
    using namespace link;
    switch (code) {
    case kMouseDown:
    case kMouseMove:
        mouse_at(s, kLeftDown, x, y);
        break;
    case kMouseUp:
        mouse_at(s, kLeftUp, x, y);
        break;
    case kRMouseDown:
        mouse_at(s, kRightDown, x, y);
        break;
    case kRMouseUp:
        mouse_at(s, kRightUp, x, y);
        break;
    case kDoubleClick:
    case kRDoubleClick: {
        DWORD down = code == kDoubleClick ? kLeftDown : kRightDown,
              up = code == kDoubleClick ? kLeftUp : kRightUp;
        mouse_at(s, down, x, y);
        mouse_at(s, up, x, y);
        mouse_at(s, down, x, y);
        mouse_at(s, up, x, y);
        break;
    }
    default:
        break;
    }
}

void batch_key(uint8_t code, uint8_t k) {
    if (code == link::kKeyDown) {
        if (k == 13) {
            HWND fg = GetForegroundWindow();
            PostMessageW(fg, WM_KEYDOWN, 13, 1);
            PostMessageW(fg, WM_CHAR, 13, 1);
        } else {
            keybd_event(k, 0, 0, 0);
        }
    } else if (k == 13) {
        PostMessageW(GetForegroundWindow(), WM_KEYUP, 13, LPARAM(0xC0000001));
    } else {
        keybd_event(k, 0, KEYEVENTF_KEYUP, 0);
    }
}

// The event's four bytes after its packet, read as the link's input event record.
bool read_event(Session& s, uint8_t code, link::InputEvent& e) {
    e.code = code;
    return s.read_exact(e.data.data(), e.data.size());
}

} // namespace

void on_mouse(Session& s, uint8_t code) {
    link::InputEvent e;
    if (!read_event(s, code, e)) return;
    mouse_code(s, code, e.x(), e.y());
}

void on_key(Session& s, uint8_t code) {
    link::InputEvent e;
    if (!read_event(s, code, e)) return;
    uint8_t k = e.vk();
    bool typed = k == 13 || k == 9;
    if (code == link::kKeyDown) {
        if (typed)
            post_keyboard_character(k);
        else
            keybd_event(k, 0, 0, 0);
    } else if (!typed) {
        keybd_event(k, 0, KEYEVENTF_KEYUP, ULONG_PTR(0xC0000001u));
    }
}

void on_input_batch(Session& s) {
    uint8_t b[4];
    if (!s.read_exact(b, 4)) return;
    uint32_t n = link::get_u32(b);
    auto bytes = input_batch_bytes(n, s.scratch.size());
    if (!bytes) {
        s.refuse_payload(uint64_t(n) * link::kInputEventSize);
        return;
    }
    if (!s.read_exact(s.scratch.data(), *bytes)) return;
    for (const link::InputEvent& e : input_batch_events({s.scratch.data(), *bytes})) {
        if (link::is_key_code(e.code))
            batch_key(e.code, e.vk());
        else
            mouse_code(s, e.code, e.x(), e.y());
    }
}

void on_paste(Session& s) {
    uint8_t b[4];
    if (!s.read_exact(b, 4)) return;
    uint32_t n = link::get_u32(b);
    if (!paste_length_fits(n, s.scratch.size())) {
        s.refuse_payload(n);
        return;
    }
    if (!s.read_exact(s.scratch.data(), n)) return;
    std::string_view text = paste_text({s.scratch.data(), n});
    if (!open_clipboard(s.state.window)) return;
    const std::wstring wide = win::to_wide(text);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (wide.size() + 1) * 2);
    if (mem) {
        auto* w = static_cast<wchar_t*>(GlobalLock(mem));
        std::copy(wide.begin(), wide.end(), w);
        GlobalUnlock(mem);
        EmptyClipboard();
        if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    }
    CloseClipboard();
    keybd_event(VK_CONTROL, 1, 0, 0);
    keybd_event('V', 1, 0, 0);
    keybd_event(VK_CONTROL, 1, KEYEVENTF_KEYUP, 0);
    keybd_event('V', 1, KEYEVENTF_KEYUP, 0);
}

void on_copy(Session& s) {
    std::string text;
    bool have = false;
    if (open_clipboard(s.state.window)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (auto* w = static_cast<const wchar_t*>(GlobalLock(data))) {
                std::u16string_view view(reinterpret_cast<const char16_t*>(w), wcslen(w));
                text =
                    win::to_ansi(view, s.scratch.size() - 1); // a longer text is cut to the buffer
                have = true;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    uint32_t n = have ? uint32_t(text.size() + 1) : 0;
    s.write_u32(n);
    if (n) s.write(text.c_str(), n);
}

} // namespace orv::server
