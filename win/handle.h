// Owning wrappers for the Win32 handles the programs hold: kernel objects (files, ports, threads,
// processes, events, snapshots), find handles and registry keys. One template carries the move
// and reset rules; a small traits record per kind says which values are invalid and how one is
// closed, so every kind behaves the same:
//
// - a wrapper owns at most one handle and closes it exactly once: on destruction, on reset() and
//   when another is move-assigned into it; release() gives the handle up without closing it;
// - a moved-from wrapper is empty; bool tests whether the held value is a real handle;
// - put() empties the wrapper and returns the address of its slot, for the API calls that return
//   a handle through a pointer (RegOpenKeyExW(..., key.put())).
//
// Kernel HANDLEs are invalid both as nullptr and as INVALID_HANDLE_VALUE (CreateFile and
// CreateToolhelp32Snapshot fail with the one, CreateThread and OpenProcess with the other); the
// wrapper keeps whichever it was given and closes neither. Find handles are invalid only as
// INVALID_HANDLE_VALUE, registry keys only as nullptr.
//
// Mapped views (MapViewOfFile) are invalid as nullptr and end with UnmapViewOfFile.
//
// Thread use: a wrapper is a plain value; it needs the usual care when threads share it (a
// handle that one thread may close while another reads it belongs behind a lock, as the server's
// serial port is). Nothing here takes a lock.
#pragma once

#include <windows.h>

namespace orv::win {

template <class Traits> class Unique {
  public:
    using value_type = typename Traits::value_type;

    Unique() noexcept = default;
    explicit Unique(value_type v) noexcept : v_(v) {}
    ~Unique() { reset(); }
    Unique(Unique&& o) noexcept : v_(o.release()) {}
    Unique& operator=(Unique&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;

    value_type get() const noexcept { return v_; }
    bool valid() const noexcept { return Traits::valid(v_); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership: the caller closes the returned handle.
    value_type release() noexcept {
        value_type v = v_;
        v_ = Traits::empty();
        return v;
    }
    // Closes the held handle (when valid) and holds v instead.
    void reset(value_type v = Traits::empty()) noexcept {
        value_type old = v_;
        v_ = v;
        if (Traits::valid(old)) Traits::close(old);
    }
    // Closes the held handle and returns the empty slot for an API call to fill.
    value_type* put() noexcept {
        reset();
        return &v_;
    }

  private:
    value_type v_ = Traits::empty();
};

struct KernelHandleTraits {
    using value_type = HANDLE;
    static HANDLE empty() noexcept { return nullptr; }
    static bool valid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { CloseHandle(h); }
};

struct FindHandleTraits {
    using value_type = HANDLE;
    static HANDLE empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) noexcept { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void close(HANDLE h) noexcept { FindClose(h); }
};

struct RegKeyTraits {
    using value_type = HKEY;
    static HKEY empty() noexcept { return nullptr; }
    static bool valid(HKEY k) noexcept { return k != nullptr; }
    static void close(HKEY k) noexcept { RegCloseKey(k); }
};

struct MappedViewTraits {
    using value_type = void*;
    static void* empty() noexcept { return nullptr; }
    static bool valid(void* v) noexcept { return v != nullptr; }
    static void close(void* v) noexcept { UnmapViewOfFile(v); }
};

// A kernel object handle (CloseHandle).
using Handle = Unique<KernelHandleTraits>;
// A FindFirstFile search (FindClose).
using FindHandle = Unique<FindHandleTraits>;
// An open registry key (RegCloseKey). Never wrap the predefined roots (HKEY_LOCAL_MACHINE...).
using RegKey = Unique<RegKeyTraits>;
// A view of a file mapping (UnmapViewOfFile); the mapping's handle is a Handle of its own.
using MappedView = Unique<MappedViewTraits>;

// The two handles CreateProcess returns, both owned.
struct ProcessHandles {
    Handle process;
    Handle thread;
};

// Takes ownership of what CreateProcess filled in. Under Wine a Linux program starts with a null
// process handle and a thread handle that is not ours to close (closing it closed one of our own
// once): without a process handle neither is taken.
inline ProcessHandles adopt(const PROCESS_INFORMATION& pi) noexcept {
    ProcessHandles h;
    if (!pi.hProcess) return h;
    h.process.reset(pi.hProcess);
    h.thread.reset(pi.hThread);
    return h;
}

} // namespace orv::win
