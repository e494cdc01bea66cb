// The owning wrappers: each closes its handle exactly once, whatever moves, resets and releases
// happen on the way, and never closes a value that is not a handle. Whether a handle is still
// open is asked of the system (GetHandleInformation, GetObjectType, getsockopt).
#include "win/gdi.h"
#include "win/handle.h"
#include "win/socket.h"

#include <gtest/gtest.h>

#include <utility>

namespace orv::win {
namespace {

bool open_handle(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}
bool live_object(HGDIOBJ h) {
    return GetObjectType(h) != 0;
}
bool open_socket(SOCKET s) {
    int type = 0, len = sizeof type;
    return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) == 0;
}
HANDLE new_event() {
    return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TEST(Handle, MovesKeepOneOwnerAndCloseOnce) {
    HANDLE a = new_event(), b = new_event();
    {
        Handle first(a);
        Handle moved(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.get(), a);
        Handle other(b);
        other = std::move(moved); // closes b, takes a
        EXPECT_FALSE(open_handle(b));
        EXPECT_TRUE(open_handle(a));
        EXPECT_EQ(other.get(), a);
        other = std::move(other); // self-move keeps the handle
        EXPECT_TRUE(open_handle(a));
    }
    EXPECT_FALSE(open_handle(a));
}

TEST(Handle, ResetReleaseAndPut) {
    HANDLE a = new_event(), b = new_event();
    Handle h(a);
    h.reset(b);
    EXPECT_FALSE(open_handle(a));
    HANDLE given = h.release();
    EXPECT_EQ(given, b);
    EXPECT_FALSE(h);
    h.reset(); // nothing held: nothing closed
    EXPECT_TRUE(open_handle(b));
    CloseHandle(b);

    HANDLE c = new_event();
    Handle filled(c);
    HANDLE* slot = filled.put(); // closes what it held first
    EXPECT_FALSE(open_handle(c));
    *slot = new_event();
    EXPECT_TRUE(filled.valid());
}

TEST(Handle, BothInvalidValuesAreEmpty) {
    EXPECT_FALSE(Handle().valid());
    EXPECT_FALSE(Handle(nullptr).valid());
    Handle failed(INVALID_HANDLE_VALUE); // as CreateFile fails; destroying it closes nothing
    EXPECT_FALSE(failed.valid());
    EXPECT_EQ(failed.get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindHandle().valid());
    EXPECT_EQ(FindHandle().get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RegKey().valid());
}

TEST(Handle, FindHandleAndRegistryKeyClose) {
    WIN32_FIND_DATAW fd;
    wchar_t dir[MAX_PATH];
    GetSystemDirectoryW(dir, MAX_PATH);
    std::wstring pattern = std::wstring(dir) + L"\\*";
    FindHandle find(FindFirstFileW(pattern.c_str(), &fd));
    ASSERT_TRUE(find.valid());
    EXPECT_TRUE(FindNextFileW(find.get(), &fd));

    RegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    HKEY raw = key.get();
    EXPECT_EQ(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    key.reset();
    EXPECT_NE(RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

TEST(Handle, ProcessHandlesAreTakenOnlyWithAProcess) {
    HANDLE t = new_event();
    PROCESS_INFORMATION pi{};
    pi.hThread = t; // a Linux program started under Wine: no process, a thread handle not ours
    {
        ProcessHandles none = adopt(pi);
        EXPECT_FALSE(none.process.valid());
        EXPECT_FALSE(none.thread.valid());
    }
    EXPECT_TRUE(open_handle(t));
    pi.hProcess = new_event();
    HANDLE p = pi.hProcess;
    { ProcessHandles both = adopt(pi); }
    EXPECT_FALSE(open_handle(p));
    EXPECT_FALSE(open_handle(t));
}

TEST(Socket, ClosesOnceAndMoves) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    SOCKET raw = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(raw, INVALID_SOCKET);
    {
        Socket s(raw);
        Socket t = std::move(s);
        EXPECT_FALSE(s.valid());
        EXPECT_TRUE(open_socket(raw));
    }
    EXPECT_FALSE(open_socket(raw));
    EXPECT_FALSE(Socket().valid());
    WSACleanup();
}

TEST(Gdi, ObjectsAreDeletedOnceAndSelectionIsRestored) {
    HBITMAP raw = CreateBitmap(4, 4, 1, 1, nullptr);
    HPEN pen_raw = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    {
        Bitmap b(raw);
        Pen p(pen_raw);
        Bitmap moved = std::move(b);
        MemoryDC dc = make_memory_dc();
        ASSERT_TRUE(dc);
        HGDIOBJ stock_pen = GetCurrentObject(dc.get(), OBJ_PEN);
        {
            SelectScope sel_bitmap(dc.get(), moved.get());
            SelectScope sel_pen(dc.get(), p.get());
            EXPECT_TRUE(sel_pen.selected());
            EXPECT_EQ(sel_pen.previous(), stock_pen);
            EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PEN), pen_raw);
            EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), raw);
        }
        EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PEN), stock_pen);
        EXPECT_NE(GetCurrentObject(dc.get(), OBJ_BITMAP), raw);
        SelectScope nothing(dc.get(), nullptr);
        EXPECT_FALSE(nothing.selected());
        EXPECT_TRUE(live_object(raw));
    }
    EXPECT_FALSE(live_object(raw));
    EXPECT_FALSE(live_object(pen_raw));
}

TEST(Gdi, EveryObjectKindIsDeleted) {
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    HFONT font =
        CreateFontW(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    HRGN region = CreateRectRgn(0, 0, 4, 4);
    struct {
        LOGPALETTE head;
        PALETTEENTRY more[1];
    } lp{{0x300, 2, {{1, 2, 3, 0}}}, {{4, 5, 6, 0}}};
    HPALETTE palette = CreatePalette(&lp.head);
    ASSERT_TRUE(brush && font && region && palette);
    {
        Brush b(brush);
        Font f(font);
        Region r(region);
        Palette p(palette);
    }
    EXPECT_FALSE(live_object(brush));
    EXPECT_FALSE(live_object(font));
    EXPECT_FALSE(live_object(region));
    EXPECT_FALSE(live_object(palette));
}

TEST(Gdi, WindowDCIsReleasedAndMoves) {
    WindowDC screen(nullptr);
    ASSERT_TRUE(screen);
    EXPECT_GT(GetDeviceCaps(screen.get(), BITSPIXEL), 0);
    WindowDC moved = std::move(screen);
    EXPECT_FALSE(screen);
    EXPECT_TRUE(moved);
    moved.reset();
    EXPECT_FALSE(moved);
}

} // namespace
} // namespace orv::win
