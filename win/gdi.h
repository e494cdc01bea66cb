// Owning wrappers for GDI objects and device contexts, with the move and reset rules of the
// handle wrappers (handle.h):
//
// - GdiObject<T> owns a bitmap, pen, brush, font, palette or region and deletes it with
//   DeleteObject. Delete an object only when no DC has it selected: destroy the SelectScope (or
//   the MemoryDC) that selected it first, which declaring the object before them arranges.
// - WindowDC is GetDC/ReleaseDC for a window (nullptr: the screen); MemoryDC is
//   CreateCompatibleDC/DeleteDC.
// - SelectScope selects an object into a DC and selects the previous one back when it ends.
//
// Thread use: GDI objects may be used from any thread but not at the same time from two; a DC
// from GetDC belongs to the thread that got it. Nothing here takes a lock.
#pragma once

#include <windows.h>

#include <type_traits>

#include "win/handle.h"

namespace orv::win {

template <class T> struct GdiObjectTraits {
    static_assert(std::is_same_v<T, HBITMAP> || std::is_same_v<T, HPEN> ||
                      std::is_same_v<T, HBRUSH> || std::is_same_v<T, HFONT> ||
                      std::is_same_v<T, HPALETTE> || std::is_same_v<T, HRGN>,
                  "GdiObject holds the objects DeleteObject frees");
    using value_type = T;
    static T empty() noexcept { return nullptr; }
    static bool valid(T h) noexcept { return h != nullptr; }
    static void close(T h) noexcept { DeleteObject(h); }
};

template <class T> using GdiObject = Unique<GdiObjectTraits<T>>;
using Bitmap = GdiObject<HBITMAP>;
using Pen = GdiObject<HPEN>;
using Brush = GdiObject<HBRUSH>;
using Font = GdiObject<HFONT>;
using Palette = GdiObject<HPALETTE>;
using Region = GdiObject<HRGN>;

// GetDC(window) for the life of the object; window nullptr is the whole screen.
class WindowDC {
  public:
    WindowDC() noexcept = default;
    explicit WindowDC(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    ~WindowDC() { reset(); }
    WindowDC(WindowDC&& o) noexcept : window_(o.window_), dc_(o.dc_) { o.dc_ = nullptr; }
    WindowDC& operator=(WindowDC&& o) noexcept {
        if (this != &o) {
            reset();
            window_ = o.window_;
            dc_ = o.dc_;
            o.dc_ = nullptr;
        }
        return *this;
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;

    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }
    // Releases the DC now.
    void reset() noexcept {
        if (dc_) ReleaseDC(window_, dc_);
        dc_ = nullptr;
    }

  private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

struct MemoryDCTraits {
    using value_type = HDC;
    static HDC empty() noexcept { return nullptr; }
    static bool valid(HDC dc) noexcept { return dc != nullptr; }
    static void close(HDC dc) noexcept { DeleteDC(dc); }
};

// A memory DC (DeleteDC). make_memory_dc(reference) creates one compatible with reference
// (nullptr: the screen).
using MemoryDC = Unique<MemoryDCTraits>;
inline MemoryDC make_memory_dc(HDC reference = nullptr) noexcept {
    return MemoryDC(CreateCompatibleDC(reference));
}

// Selects an object into a DC for the life of the scope and then the one it replaced. A failed
// selection (null object or DC) selects nothing and restores nothing; selected() tells.
class SelectScope {
  public:
    SelectScope(HDC dc, HGDIOBJ object) noexcept
        : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
    ~SelectScope() {
        if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
    }
    SelectScope(const SelectScope&) = delete;
    SelectScope& operator=(const SelectScope&) = delete;

    bool selected() const noexcept { return old_ && old_ != HGDI_ERROR; }
    // The object that was selected before.
    HGDIOBJ previous() const noexcept { return selected() ? old_ : nullptr; }

  private:
    HDC dc_;
    HGDIOBJ old_;
};

} // namespace orv::win
