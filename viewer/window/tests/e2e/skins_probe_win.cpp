// orv_skins_probe.exe: the skins end-to-end driver's hands inside the viewer's Wine prefix, for
// what a test cannot do through X alone: answering the viewer's dialogs and reading the
// clipboard.
//
//   dialogs                       the titles of the visible dialogs, one a line
//   set TITLE ID VALUE...         in the dialog TITLE: a combo box gets selection VALUE, a check
//                                 box or radio button the state VALUE (pairs may repeat)
//   ok TITLE                      presses OK (IDOK) in the dialog TITLE
//   save TITLE PATH [FILTER]      in the save dialog TITLE: chooses the filter (1 = first), types
//                                 PATH as the file name and presses Save
//   clipboard FILE                writes the clipboard's CF_DIB as a BMP file (exit 1: none)
// Exit code 1 when the dialog asked for does not exist.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Found {
    std::wstring title;
    HWND window = nullptr;
    std::vector<std::wstring> titles;
};

BOOL CALLBACK visit(HWND w, LPARAM data) {
    auto& f = *reinterpret_cast<Found*>(data);
    wchar_t cls[64] = {}, title[256] = {};
    GetClassNameW(w, cls, 64);
    if (!IsWindowVisible(w) || std::wcscmp(cls, L"#32770") != 0) return TRUE;
    GetWindowTextW(w, title, 256);
    f.titles.push_back(title);
    if (!f.window && f.title == title) f.window = w;
    return TRUE;
}

HWND find_dialog(const char* title) {
    Found f;
    f.title = std::wstring(title, title + std::strlen(title));
    EnumWindows(visit, reinterpret_cast<LPARAM>(&f));
    return f.window;
}

int list_dialogs() {
    Found f;
    EnumWindows(visit, reinterpret_cast<LPARAM>(&f));
    for (const auto& t : f.titles)
        std::printf("%ls\n", t.c_str());
    return 0;
}

int set_controls(HWND dialog, int argc, char** argv) {
    for (int i = 0; i + 1 < argc; i += 2) {
        HWND c = GetDlgItem(dialog, std::atoi(argv[i]));
        if (!c) return 1;
        const int value = std::atoi(argv[i + 1]);
        wchar_t cls[64] = {};
        GetClassNameW(c, cls, 64);
        if (_wcsicmp(cls, L"ComboBox") == 0)
            SendMessageW(c, CB_SETCURSEL, WPARAM(value), 0);
        else
            SendMessageW(c, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return 0;
}

// The explorer-style save dialog: file type combo cmb1 (0x470), file name combo cmb13 (0x47c)
// or edit edt1 (0x480).
int save_as(HWND dialog, const char* path, int filter) {
    if (filter > 0) {
        if (HWND types = GetDlgItem(dialog, 0x470)) {
            // What a user's pick sends: the selection ends, then it changed (the dialog takes
            // the filter from either, depending on the system).
            SendMessageW(types, CB_SETCURSEL, WPARAM(filter - 1), 0);
            for (WORD note : {WORD(CBN_SELENDOK), WORD(CBN_SELCHANGE)})
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(0x470, note),
                             reinterpret_cast<LPARAM>(types));
        }
    }
    HWND name = GetDlgItem(dialog, 0x47c);
    if (!name) name = GetDlgItem(dialog, 0x480);
    if (!name) return 1;
    SetWindowTextA(name, path);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return 0;
}

int clipboard_to_bmp(const char* path) {
    if (!OpenClipboard(nullptr)) return 1;
    int rc = 1;
    if (HANDLE h = GetClipboardData(CF_DIB)) {
        const auto* dib = static_cast<const uint8_t*>(GlobalLock(h));
        const size_t size = GlobalSize(h);
        if (dib && size >= sizeof(BITMAPINFOHEADER)) {
            BITMAPINFOHEADER head;
            std::memcpy(&head, dib, sizeof head);
            size_t colours = head.biBitCount <= 8
                                 ? (head.biClrUsed ? head.biClrUsed : 1u << head.biBitCount)
                                 : 0;
            const size_t masks = head.biCompression == BI_BITFIELDS ? 12 : 0;
            const size_t bits_at = head.biSize + masks + colours * 4;
            const size_t row = (size_t(head.biWidth) * head.biBitCount + 31) / 32 * 4;
            const size_t bits = row * size_t(head.biHeight < 0 ? -head.biHeight : head.biHeight);
            std::printf("%ld %ld %u %zu\n", long(head.biWidth), long(head.biHeight),
                        unsigned(head.biBitCount), size);
            if (bits_at + bits <= size) {
                BITMAPFILEHEADER file{};
                file.bfType = 0x4D42;
                file.bfOffBits = DWORD(sizeof file + bits_at);
                file.bfSize = DWORD(sizeof file + bits_at + bits);
                if (FILE* out = std::fopen(path, "wb")) {
                    std::fwrite(&file, sizeof file, 1, out);
                    std::fwrite(dib, 1, bits_at + bits, out);
                    rc = std::fclose(out) == 0 ? 0 : 1;
                }
            }
        }
        if (dib) GlobalUnlock(h);
    }
    CloseClipboard();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string verb = argv[1];
    if (verb == "dialogs") return list_dialogs();
    if (verb == "clipboard" && argc > 2) return clipboard_to_bmp(argv[2]);
    if (argc < 3) return 2;
    HWND dialog = find_dialog(argv[2]);
    if (!dialog) return 1;
    if (verb == "set") return set_controls(dialog, argc - 3, argv + 3);
    if (verb == "ok")
        return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                            reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)))
                   ? 0
                   : 1;
    if (verb == "save" && argc > 3)
        return save_as(dialog, argv[3], argc > 4 ? std::atoi(argv[4]) : 0);
    return 2;
}
