#include "testing/probe/probe_win.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

namespace orv::probe {

RemoteBuffer::RemoteBuffer(HWND w, size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_)
        at_ = static_cast<char*>(
            VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

RemoteBuffer::~RemoteBuffer() {
    if (at_) VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
}

bool RemoteBuffer::put(size_t offset, const void* data, size_t n) {
    return at_ && offset + n <= size_ &&
           WriteProcessMemory(process_, at_ + offset, data, n, nullptr) != 0;
}

bool RemoteBuffer::get(size_t offset, void* data, size_t n) {
    return at_ && offset + n <= size_ &&
           ReadProcessMemory(process_, at_ + offset, data, n, nullptr) != 0;
}

std::wstring list_cell(HWND list, RemoteBuffer& b, int row, int column) {
    constexpr size_t kText = 1024;
    constexpr int kChars = 512;
    LVITEMW item{};
    item.iSubItem = column;
    item.cchTextMax = kChars;
    item.pszText = reinterpret_cast<wchar_t*>(b.at(kText));
    wchar_t text[kChars] = {};
    if (!b.put(kText, text, sizeof text) || !b.put(0, &item, sizeof item)) return L"";
    SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(b.at()));
    if (!b.get(kText, text, sizeof text)) return L"";
    text[kChars - 1] = 0;
    return text;
}

bool list_row_rect(HWND list, RemoteBuffer& b, int row, RECT& out) {
    RECT r{};
    r.left = LVIR_LABEL;
    if (!b.put(0, &r, sizeof r) ||
        !SendMessageW(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(b.at())) ||
        !b.get(0, &r, sizeof r))
        return false;
    out = r;
    return true;
}

std::wstring wide(const char* s) {
    std::wstring out(std::strlen(s) + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, out.data(), int(out.size()));
    out.resize(n > 0 ? size_t(n - 1) : 0);
    return out;
}

std::string utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n) : 1, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

Picture device_picture(HWND w) {
    RECT client{};
    GetClientRect(w, &client);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    long toolbar = 0;
    if (HWND tb = FindWindowExW(w, nullptr, L"ToolbarWindow32", nullptr)) {
        RECT r{};
        GetWindowRect(tb, &r);
        toolbar = r.bottom - r.top;
    }
    return {origin.x, origin.y + toolbar, client.right, client.bottom - toolbar, toolbar};
}

void print_centre(HWND w, RECT r) {
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(w, &p);
    std::printf("%ld %ld\n", p.x, p.y);
}

} // namespace orv::probe
