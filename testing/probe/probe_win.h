// The pieces every end-to-end probe uses to read the viewer's windows from outside its process.
// A probe is a small program run in the viewer's Wine prefix; it finds the viewer's windows and
// reports what X cannot show (list rows, control places, texts). A list view keeps its items in
// the viewer's memory, so its messages that carry pointers point into a buffer placed in that
// process (RemoteBuffer). Replies are UTF-8 lines on stdout; points are screen pixels "x y".
#pragma once

#include <windows.h>

#include <string>

namespace orv::probe {

// A block of memory in the process that owns a window, freed with the object.
class RemoteBuffer {
  public:
    explicit RemoteBuffer(HWND w, size_t size = 4096);
    ~RemoteBuffer();
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool ok() const { return at_ != nullptr; }
    // The address, in the owner's process, `offset` bytes into the block.
    char* at(size_t offset = 0) const { return at_ + offset; }
    // Copies n bytes into or out of the block at offset; false beyond its end or on failure.
    bool put(size_t offset, const void* data, size_t n);
    bool get(size_t offset, void* data, size_t n);

  private:
    HANDLE process_ = nullptr;
    char* at_ = nullptr;
    size_t size_;
};

// The text of a list view cell (at most 511 characters; empty when there is none). The buffer
// must hold at least 2,048 bytes.
std::wstring list_cell(HWND list, RemoteBuffer& b, int row, int column);

// The label rectangle of a list view row in the list's client pixels; false when there is no
// such row.
bool list_row_rect(HWND list, RemoteBuffer& b, int row, RECT& out);

// UTF-8 (a command-line argument) to UTF-16, and back (a reply).
std::wstring wide(const char* utf8);
std::string utf8(const std::wstring& text);

// Where a device window shows the device's picture, in screen pixels: its client area below its
// toolbar, and the toolbar's height.
struct Picture {
    long x, y, width, height, toolbar;
};
Picture device_picture(HWND device_window);

// Prints the centre of a rectangle in `w`'s client pixels as the screen point "x y" and a line
// end.
void print_centre(HWND w, RECT client_rect);

} // namespace orv::probe
