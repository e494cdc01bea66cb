// The client's input-recording window.
#include "test_window.h"

namespace orv::e2e {

TestWindow::TestWindow(int x, int y, int w, int h, const wchar_t* title)
    : x_(x), y_(y), w_(w), h_(h), title_(title) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
    WaitForSingleObject(ready_, 10000);
}

TestWindow::~TestWindow() {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
    CloseHandle(ready_);
}

LRESULT CALLBACK TestWindow::proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    bool input =
        (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK);
    if (self && input) {
        std::lock_guard<std::mutex> g(self->lock_);
        self->received_.push_back({m, wp, lp});
    }
    if (self && m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (self->mark_x_ >= 0) SetPixel(dc, self->mark_x_, self->mark_y_, self->mark_colour_);
        EndPaint(w, &ps);
        ++self->paints_;
        return 0;
    }
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(w, m, wp, lp);
}

DWORD WINAPI TestWindow::run(void* p) {
    auto* self = static_cast<TestWindow*>(p);
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = L"ORVE2ETEST";
    RegisterClassW(&wc);
    self->hwnd_ =
        CreateWindowExW(WS_EX_TOPMOST, L"ORVE2ETEST", self->title_, WS_POPUP | WS_VISIBLE, self->x_,
                        self->y_, self->w_, self->h_, nullptr, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(self->hwnd_, GWLP_USERDATA, LONG_PTR(self));
    UpdateWindow(self->hwnd_);
    SetEvent(self->ready_);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}

std::vector<ReceivedMessage> TestWindow::messages() {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
}

void TestWindow::clear() {
    std::lock_guard<std::mutex> g(lock_);
    received_.clear();
}

bool TestWindow::wait_for(UINT message, ReceivedMessage* out, DWORD timeout_ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeout_ms) {
        {
            std::lock_guard<std::mutex> g(lock_);
            for (auto& r : received_)
                if (r.message == message) {
                    if (out) *out = r;
                    return true;
                }
        }
        Sleep(20);
    }
    return false;
}

void TestWindow::mark(int x, int y, COLORREF colour) {
    int before = paints_;
    mark_x_ = x;
    mark_y_ = y;
    mark_colour_ = colour;
    InvalidateRect(hwnd_, nullptr, FALSE);
    for (int i = 0; i < 200 && paints_ == before; ++i)
        Sleep(10);
    Sleep(300); // the painted surface reaches the display
}

void TestWindow::focus() {
    SetForegroundWindow(hwnd_);
    SetFocus(hwnd_);
    Sleep(100);
}

} // namespace orv::e2e
