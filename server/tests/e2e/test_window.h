// A window of the test client on the device display that records the input it receives.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace orv::e2e {

inline int x_of(LPARAM lp) {
    return short(LOWORD(lp));
}
inline int y_of(LPARAM lp) {
    return short(HIWORD(lp));
}

struct ReceivedMessage {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

class TestWindow {
  public:
    // A top-most popup at (x, y) of w x h screen pixels, run by a thread of its own.
    TestWindow(int x, int y, int w, int h, const wchar_t* title);
    ~TestWindow();
    HWND hwnd() const { return hwnd_; }
    std::vector<ReceivedMessage> messages();
    void clear();
    // Waits until a message of this kind arrived (generous time-out); its record.
    bool wait_for(UINT message, ReceivedMessage* out = nullptr, DWORD timeout_ms = 10000);
    void focus();
    // Paints one pixel of the window's client area in `colour` (white again with mark(-1, ...)),
    // from the window's own thread, and waits until it was painted.
    void mark(int x, int y, COLORREF colour);

  private:
    static LRESULT CALLBACK proc(HWND w, UINT m, WPARAM wp, LPARAM lp);
    static DWORD WINAPI run(void* self);
    int x_, y_, w_, h_;
    const wchar_t* title_;
    HWND hwnd_ = nullptr;
    HANDLE thread_ = nullptr;
    HANDLE ready_ = nullptr;
    std::mutex lock_;
    std::vector<ReceivedMessage> received_;
    std::atomic<int> mark_x_{-1}, mark_y_{-1};
    std::atomic<COLORREF> mark_colour_{0};
    std::atomic<int> paints_{0};
};

} // namespace orv::e2e
