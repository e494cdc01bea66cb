// orv_serve over loopback TCP on a 16-bit device display: the handshake, frames against the
// display's real pixels, and every command's reply and effect. The server was started by
// run_e2e.sh with "CommType" 2 and "DeviceName" "E2E Device" preset.
#include "client.h"
#include "link/capabilities.h"
#include "link/tile_frames.h"
#include "test_window.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <memory>
#include <thread>

namespace orv::e2e {
namespace {

TestWindow* g_window = nullptr; // at (600, 300), 150 x 100 screen pixels

class Lan : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!g_window) g_window = new TestWindow(600, 300, 150, 100, L"E2E Input");
    }
    void SetUp() override {
        link_ = std::make_unique<TcpLink>();
        ASSERT_TRUE(link_->alive());
        client_ = std::make_unique<Client>(*link_);
        ASSERT_TRUE(client_->hello());
    }
    void TearDown() override {
        if (!client_) return;
        client_->send(link::kDisconnect);
        Sleep(100);
    }
    Client& c() { return *client_; }
    std::unique_ptr<TcpLink> link_;
    std::unique_ptr<Client> client_;
};

void expect_screen_equals_display(Reference& ref) {
    auto img = grab_display();
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->width, ref.width);
    ASSERT_EQ(img->height, ref.height);
    size_t wrong = 0;
    for (unsigned y = 0; y < ref.height; ++y)
        for (unsigned x = 0; x < ref.width; ++x)
            if (ref.pixel16(x, y) != img->pixel16(x, y) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " frame " << std::hex
                              << ref.pixel16(x, y) << " display " << img->pixel16(x, y);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(Lan, HandshakeAndDeviceInformation) {
    // HELLO's exact answer, PING.
    ASSERT_TRUE(c().send(link::kHello));
    auto ack = c().read_bytes(4);
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(*ack, (std::vector<uint8_t>{0x61, 0xFF, 0x61, 0x11}));
    ASSERT_TRUE(c().send(link::kPing));
    EXPECT_EQ(c().read_packet(), link::kAck);
    auto d = c().device_info();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->bpp, 16u);
    EXPECT_EQ(d->width, 800u);
    EXPECT_EQ(d->height, 480u);
    EXPECT_EQ(d->orientation, 0u);
    EXPECT_EQ(d->alt_bpp, 2u);
    EXPECT_EQ(d->alt_width, 80u);
    EXPECT_EQ(d->alt_height, 48u);
    EXPECT_EQ(d->version, 0x400u);
    EXPECT_EQ(d->fixed_address, 0u);
    EXPECT_EQ(d->name, "E2E Device");
    EXPECT_FALSE(d->password_required);
    // A 16-bit display has no palette to send: the marker is 0 even right after GETDEVINFO.
    auto p = c().palette(16);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->first, 0u);
}

TEST_F(Lan, TagAndName) {
    ASSERT_TRUE(c().send(link::kSetTag, Client::u32(0xCAFE1234)));
    auto d = c().device_info();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->tag, 0xCAFE1234u);
    ASSERT_TRUE(c().hello());
    d = c().device_info();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->tag, 0u);
    ASSERT_TRUE(c().send(link::kSetName, Client::fixed("Renamed Device", 256)));
    d = c().device_info();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->name, "Renamed Device");
    wchar_t name[256] = {};
    DWORD size = sizeof name;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NORVAX\\Orvane", L"DeviceName",
                           RRF_RT_REG_SZ, nullptr, name, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, L"Renamed Device");
    ASSERT_TRUE(c().send(link::kSetName, Client::fixed("E2E Device", 256)));
}

TEST_F(Lan, FramesEqualTheDisplayAfterResync) {
    Reference ref;
    ref.reset(link::FrameKind::rgb16, 800, 480);
    ASSERT_TRUE(c().resync());
    ASSERT_GT(converge(c(), ref, link::kGetFrame), 0);
    expect_screen_equals_display(ref);
}

TEST_F(Lan, OnePixelChangeIsFoundWithinNineFrames) {
    Reference ref;
    ref.reset(link::FrameKind::rgb16, 800, 480);
    ASSERT_TRUE(c().resync());
    ASSERT_GT(converge(c(), ref, link::kGetFrame), 0);
    g_window->mark(17, 23, RGB(255, 0, 0));
    int seen_after = 0;
    for (int n = 1; n <= 9 && !seen_after; ++n) {
        auto f = c().frame(link::kGetFrame);
        ASSERT_TRUE(f.has_value());
        std::optional<link::FrameRegion> changed;
        ASSERT_EQ(ref.decoder.decode(ref.kind, f->data(), f->size(), ref.view(), &changed),
                  link::FrameStatus::ok);
        if (changed && changed->left <= 617 && changed->right >= 617 && changed->top <= 323 &&
            changed->bottom >= 323)
            seen_after = n;
    }
    EXPECT_GE(seen_after, 1);
    EXPECT_EQ(ref.pixel16(617, 323), 0xF800);
    ASSERT_GT(converge(c(), ref, link::kGetFrame), 0);
    expect_screen_equals_display(ref);
    g_window->mark(-1, -1, 0);
}

TEST_F(Lan, FourBitFramesAreTheReducedDisplay) {
    Reference ref;
    ref.reset(link::FrameKind::irgb4, 800, 480);
    ASSERT_TRUE(c().resync());
    ASSERT_GT(converge(c(), ref, link::kGetFrame4, 6), 0);
    auto img = grab_display();
    ASSERT_TRUE(img.has_value());
    size_t wrong = 0;
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 800; ++x)
            wrong += ref.index(x, y) != link::irgb_index(img->pixel16(x, y));
    EXPECT_EQ(wrong, 0u);
    // The main history is shared: back to 16-bit frames needs a RESYNC, which the viewer sends.
    ASSERT_TRUE(c().resync());
}

TEST_F(Lan, AlternateScreenIsAlwaysWhole) {
    Reference ref;
    ref.reset(link::FrameKind::alternate, 80, 48);
    for (uint8_t code : {link::kGetAltFrame, link::kGetAltFrame2}) {
        auto f = c().frame(code);
        ASSERT_TRUE(f.has_value());
        link::FrameHeader h = link::decode_frame_header(f->data());
        EXPECT_EQ(h.left, 0);
        EXPECT_EQ(h.top, 0);
        EXPECT_EQ(h.right, 79);
        EXPECT_EQ(h.bottom, 47);
        EXPECT_EQ(h.flags, 5);
        EXPECT_EQ(ref.decoder.decode(ref.kind, f->data(), f->size(), ref.view()),
                  link::FrameStatus::ok);
    }
}

TEST_F(Lan, MouseReachesTheWindowAtTheRightPixel) {
    g_window->focus();
    g_window->clear();
    struct Case {
        uint8_t code;
        UINT message;
    } cases[] = {{link::kMouseDown, WM_LBUTTONDOWN},
                 {link::kMouseUp, WM_LBUTTONUP},
                 {link::kRMouseDown, WM_RBUTTONDOWN},
                 {link::kRMouseUp, WM_RBUTTONUP}};
    for (const Case& k : cases) {
        g_window->clear();
        ASSERT_TRUE(c().send(k.code, Client::xy(650, 330)));
        ReceivedMessage m{};
        ASSERT_TRUE(g_window->wait_for(k.message, &m)) << int(k.code);
        EXPECT_EQ(x_of(m.lparam), 50);
        EXPECT_EQ(y_of(m.lparam), 30);
    }
    g_window->clear();
    ASSERT_TRUE(c().send(link::kDoubleClick, Client::xy(700, 350)));
    EXPECT_TRUE(g_window->wait_for(WM_LBUTTONDBLCLK));
}

TEST_F(Lan, KeysAndInputBatchReachTheForegroundWindow) {
    g_window->focus();
    g_window->clear();
    ASSERT_TRUE(c().send(link::kKeyDown, {0x41, 1, 0, 0}));
    ASSERT_TRUE(c().send(link::kKeyUp, {0x41, 1, 0, 0}));
    ReceivedMessage m{};
    ASSERT_TRUE(g_window->wait_for(WM_KEYUP, &m));
    EXPECT_EQ(m.wparam, 0x41u);
    g_window->clear();
    ASSERT_TRUE(c().send(link::kKeyDown, {13, 1, 0, 0}));
    ASSERT_TRUE(g_window->wait_for(WM_CHAR, &m));
    EXPECT_EQ(m.wparam, 13u);
    // A batch: click and a key; an empty batch changes nothing.
    g_window->clear();
    std::vector<uint8_t> batch = Client::u32(3);
    for (auto e : {link::InputEvent::mouse(link::kMouseDown, 660, 340),
                   link::InputEvent::mouse(link::kMouseUp, 660, 340),
                   link::InputEvent::key(link::kKeyDown, 0x42)}) {
        uint8_t b[8];
        link::encode(e, b);
        batch.insert(batch.end(), b, b + 8);
    }
    ASSERT_TRUE(c().send(link::kInputBatch, batch));
    ASSERT_TRUE(g_window->wait_for(WM_LBUTTONUP, &m));
    EXPECT_EQ(x_of(m.lparam), 60);
    ASSERT_TRUE(g_window->wait_for(WM_KEYDOWN, &m));
    EXPECT_EQ(m.wparam, 0x42u);
    ASSERT_TRUE(c().send(link::kKeyUp, {0x42, 1, 0, 0}));
    ASSERT_TRUE(c().send(link::kInputBatch, Client::u32(0)));
    ASSERT_TRUE(c().send(link::kPing));
    EXPECT_EQ(c().read_packet(), link::kAck);
}

std::string clipboard_text() {
    std::string out;
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i)
        Sleep(20);
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        auto* w = static_cast<const wchar_t*>(GlobalLock(h));
        for (; w && *w; ++w)
            out.push_back(char(*w));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}

void set_clipboard(const wchar_t* text) {
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i)
        Sleep(20);
    EmptyClipboard();
    if (text) {
        size_t n = (wcslen(text) + 1) * 2;
        HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, n);
        memcpy(GlobalLock(m), text, n);
        GlobalUnlock(m);
        SetClipboardData(CF_UNICODETEXT, m);
    }
    CloseClipboard();
}

TEST_F(Lan, PasteAndCopyUseTheDeviceClipboard) {
    g_window->focus();
    g_window->clear();
    std::vector<uint8_t> paste = Client::u32(5);
    for (char ch : std::string("hello"))
        paste.push_back(uint8_t(ch));
    ASSERT_TRUE(c().send(link::kPaste, paste));
    ASSERT_TRUE(c().send(link::kPing));
    ASSERT_EQ(c().read_packet(), link::kAck);
    EXPECT_EQ(clipboard_text(), "hello");
    ReceivedMessage m{};
    EXPECT_TRUE(g_window->wait_for(WM_KEYDOWN, &m)); // Ctrl+V pressed on the device
    set_clipboard(L"from device");
    ASSERT_TRUE(c().send(link::kCopy));
    auto n = c().read_u32();
    ASSERT_TRUE(n.has_value());
    ASSERT_EQ(*n, 12u);
    auto text = c().read_bytes(12);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(std::string(text->begin(), text->end()), std::string("from device", 12));
    set_clipboard(nullptr);
    ASSERT_TRUE(c().send(link::kCopy));
    EXPECT_EQ(c().read_u32(), 0u);
}

// Another program holding the clipboard for a moment (a focused window still handling a Ctrl+V)
// must not make COPY answer empty or PASTE lose its text.
TEST_F(Lan, PasteAndCopyWaitForABusyClipboard) {
    set_clipboard(L"held text");
    for (bool paste : {false, true}) {
        SCOPED_TRACE(paste ? "PASTE" : "COPY");
        HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread holder([opened] {
            for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i)
                Sleep(20);
            SetEvent(opened);
            Sleep(400); // the other program's moment
            CloseClipboard();
        });
        ASSERT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0);
        if (paste) {
            std::vector<uint8_t> p = Client::u32(4);
            for (char ch : std::string("late"))
                p.push_back(uint8_t(ch));
            ASSERT_TRUE(c().send(link::kPaste, p));
            ASSERT_TRUE(c().send(link::kPing));
            EXPECT_EQ(c().read_packet(), link::kAck);
        } else {
            ASSERT_TRUE(c().send(link::kCopy));
            EXPECT_EQ(c().read_u32(), 10u);
            auto text = c().read_bytes(10);
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(std::string(text->begin(), text->end()), std::string("held text", 10));
        }
        holder.join();
        CloseHandle(opened);
    }
    EXPECT_EQ(clipboard_text(), "late");
    set_clipboard(nullptr);
}

// ---- files ----

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

void write_file(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> chunk_request(uint8_t code, uint32_t handle, uint32_t index,
                                   const std::vector<uint8_t>& payload, uint32_t raw,
                                   uint32_t flags, uint32_t crc_xor = 0) {
    link::ChunkHeader h;
    h.code = code;
    h.handle = handle;
    h.index = index;
    h.payload_length = uint32_t(payload.size());
    h.raw_length = raw;
    h.crc = link::crc32(payload.data(), payload.size()) ^ crc_xor;
    h.flags = flags;
    std::vector<uint8_t> b(32);
    link::encode(h, b);
    b.erase(b.begin(), b.begin() + 4); // the packet goes first, sent by Client::send
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, raw.data(), uLong(raw.size()), 1);
    out.resize(n);
    return out;
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        b[i] = uint8_t((i % 97 < 50) ? 0 : seed >> 16);
    }
    return b;
}

TEST_F(Lan, UploadAndDownloadInChunks) {
    CreateDirectoryA("C:\\e2e", nullptr);
    write_file("C:\\e2e\\up.bin", std::vector<uint8_t>(100, 7));
    auto h = c().status(link::kOpenWrite, Client::counted("C:\\e2e\\up.bin"));
    ASSERT_TRUE(h.has_value());
    ASSERT_NE(*h, 0xFFFFFFFFu);
    std::vector<uint8_t> first = pattern(32768, 1), second = pattern(10, 2);
    EXPECT_EQ(c().status(link::kWriteBlock, chunk_request(0, *h, 0, deflated(first), 32768, 1)),
              0x61u);
    EXPECT_EQ(c().status(link::kWriteBlock, chunk_request(0, *h, 1, second, 10, 0, 1)),
              0x73u); // bad CRC
    EXPECT_EQ(c().status(link::kWriteBlock, chunk_request(0, *h, 1, second, 10, 0)), 0x61u);
    // A stream that does not inflate to the raw length it claims is refused.
    EXPECT_EQ(c().status(link::kWriteBlock, chunk_request(0, *h, 1, deflated(second), 11, 1)),
              0x73u);
    ASSERT_TRUE(c().send(link::kCloseFile, Client::u32(*h)));
    std::vector<uint8_t> whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    ASSERT_TRUE(c().send(link::kPing));
    ASSERT_EQ(c().read_packet(), link::kAck);
    EXPECT_EQ(read_file("C:\\e2e\\up.bin"), whole);

    auto r = c().status(link::kOpenRead, Client::counted("C:\\e2e\\up.bin"));
    ASSERT_TRUE(r.has_value());
    ASSERT_NE(*r, 0xFFFFFFFFu);
    struct Case {
        uint32_t index, flags;
        size_t raw;
        bool compressed;
    };
    // Reads the reply to one READBLOCK and checks it against `file`.
    auto read_chunk = [&](uint32_t handle, const Case& k, const std::vector<uint8_t>& file) {
        ASSERT_TRUE(c().send(link::kReadBlock,
                             chunk_request(0, handle, k.index, {}, uint32_t(k.raw), k.flags)));
        auto head = c().read_bytes(32);
        ASSERT_TRUE(head.has_value());
        link::ChunkHeader ch;
        ASSERT_TRUE(link::decode(*head, ch));
        EXPECT_EQ(ch.index, k.index);
        EXPECT_EQ(ch.raw_length, k.raw);
        EXPECT_EQ((ch.flags & 1) != 0, k.compressed) << k.index << "," << k.flags;
        auto payload = c().read_bytes(ch.payload_length);
        ASSERT_TRUE(payload.has_value());
        EXPECT_EQ(link::crc32(payload->data(), payload->size()), ch.crc);
        std::vector<uint8_t> raw(k.raw);
        if (k.compressed) {
            uLongf n = uLongf(raw.size());
            ASSERT_EQ(uncompress(raw.data(), &n, payload->data(), uLong(payload->size())), Z_OK);
        } else {
            raw = *payload;
        }
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), file.begin() + long(k.index) * 32768));
    };
    // In file order (the server builds the next reply ahead) and out of it, both flags.
    for (const Case& k : {Case{0, 1, 32768, true}, Case{1, 1, 10, false}, Case{0, 0, 32768, false},
                          Case{1, 0, 10, false}, Case{2, 1, 0, false}, Case{0, 1, 32768, true},
                          Case{0, 1, 32768, true}})
        read_chunk(*r, k, whole);
    ASSERT_TRUE(c().send(link::kCloseFile, Client::u32(*r)));
    // A reply built ahead for a closed file is never served for the next file, even when that
    // file gets the same handle back.
    const std::vector<uint8_t> other = pattern(40000, 3);
    write_file("C:\\e2e\\other.bin", other);
    r = c().status(link::kOpenRead, Client::counted("C:\\e2e\\other.bin"));
    ASSERT_TRUE(r.has_value());
    ASSERT_NE(*r, 0xFFFFFFFFu);
    read_chunk(*r, {1, 1, 40000 - 32768, true}, other);
    ASSERT_TRUE(c().send(link::kCloseFile, Client::u32(*r)));
    // Upload over an existing longer file leaves only the new bytes.
    h = c().status(link::kOpenWrite, Client::counted("C:\\e2e\\up.bin"));
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(c().status(link::kWriteBlock, chunk_request(0, *h, 0, second, 10, 0)), 0x61u);
    ASSERT_TRUE(c().send(link::kCloseFile, Client::u32(*h)));
    ASSERT_TRUE(c().send(link::kPing));
    ASSERT_EQ(c().read_packet(), link::kAck);
    EXPECT_EQ(read_file("C:\\e2e\\up.bin"), second);
    EXPECT_EQ(c().status(link::kOpenRead, Client::counted("C:\\e2e\\missing.bin")), 0xFFFFFFFFu);
}

std::optional<std::vector<link::DirEntry>> get_dir(Client& c, const std::string& path,
                                                   link::DirListingHead* head = nullptr) {
    if (!c.send(link::kGetDir, Client::counted(path))) return std::nullopt;
    auto h = c.read_bytes(8);
    if (!h) return std::nullopt;
    link::DirListingHead dh;
    if (!link::decode_dir_head(*h, dh)) return std::nullopt;
    auto body = c.read_bytes(dh.body_size());
    if (!body) return std::nullopt;
    h->insert(h->end(), body->begin(), body->end());
    std::vector<link::DirEntry> entries;
    if (!link::decode_dir_listing(*h, entries)) return std::nullopt;
    if (head) *head = dh;
    return entries;
}

TEST_F(Lan, FolderListings) {
    CreateDirectoryA("C:\\e2e\\list", nullptr);
    write_file("C:\\e2e\\list\\a.txt", std::vector<uint8_t>(10, 'x'));
    write_file("C:\\e2e\\list\\b", {});
    link::DirListingHead head;
    auto entries = get_dir(c(), "C:\\e2e\\list", &head);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ(head.names_size, 8u);
    EXPECT_EQ((*entries)[0].name, "a.txt");
    EXPECT_EQ((*entries)[0].size, 10u);
    EXPECT_EQ((*entries)[1].name, "b");
    entries = get_dir(c(), "C:\\e2e\\no-such-folder", &head);
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(head.count, 0u);
    EXPECT_EQ(head.names_size, 0u);
    // A folder whose names exceed the 65536-byte names block is cut after a whole entry.
    CreateDirectoryA("C:\\e2e\\big", nullptr);
    std::string stem(200, 'n');
    for (int i = 0; i < 400; ++i)
        write_file(("C:\\e2e\\big\\" + stem + std::to_string(1000 + i)).c_str(), {});
    entries = get_dir(c(), "C:\\e2e\\big", &head);
    ASSERT_TRUE(entries.has_value());
    EXPECT_GT(entries->size(), 300u);
    EXPECT_LT(entries->size(), 400u);
    EXPECT_LE(head.names_size, 65536u);
    // Names the ANSI page cannot carry exactly are left out, never sent in their nearest form
    // (best fit made "..\\..\\fw.txt" of fullwidth reverse solidi U+FF3C); exact ones stay.
    CreateDirectoryA("C:\\e2e\\look", nullptr);
    for (const wchar_t* name : {L"C:\\e2e\\look\\..\xFF3C..\xFF3C"
                                L"fw.txt",
                                L"C:\\e2e\\look\\caf\xE9.txt", L"C:\\e2e\\look\\\x4E2D.txt"})
        CloseHandle(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    entries = get_dir(c(), "C:\\e2e\\look", &head);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "caf\xE9.txt");
    ASSERT_TRUE(c().send(link::kPing));
    EXPECT_EQ(c().read_packet(), link::kAck);
}

TEST_F(Lan, DeleteTreesAndRename) {
    // A tree of 14 nested levels with files and an empty folder at the bottom.
    std::string p = "C:\\e2e\\tree";
    CreateDirectoryA(p.c_str(), nullptr);
    write_file((p + "\\one").c_str(), {1});
    write_file((p + "\\two").c_str(), {2});
    std::string deep = p;
    for (int i = 0; i < 14; ++i) {
        deep += "\\d" + std::to_string(i);
        CreateDirectoryA(deep.c_str(), nullptr);
        write_file((deep + "\\f").c_str(), {3});
    }
    CreateDirectoryA((deep + "\\empty").c_str(), nullptr);
    EXPECT_EQ(c().status(link::kDeleteFile, Client::counted(p)), 0x61u);
    EXPECT_EQ(GetFileAttributesA(p.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(c().status(link::kDeleteFile, Client::counted(p)), 0x73u);
    // Names that start with '.' are deleted like any other: only "." and ".." are skipped.
    CreateDirectoryA("C:\\e2e\\dotted", nullptr);
    CreateDirectoryA("C:\\e2e\\dotted\\.folder", nullptr);
    write_file("C:\\e2e\\dotted\\.keep", {});
    write_file("C:\\e2e\\dotted\\.folder\\..x", {});
    write_file("C:\\e2e\\dotted\\gone", {});
    EXPECT_EQ(c().status(link::kDeleteFile, Client::counted("C:\\e2e\\dotted")), 0x61u);
    EXPECT_EQ(GetFileAttributesA("C:\\e2e\\dotted"), INVALID_FILE_ATTRIBUTES);

    write_file("C:\\e2e\\old.txt", {9});
    std::vector<uint8_t> names = Client::fixed("C:\\e2e\\old.txt", 256);
    auto to = Client::fixed("C:\\e2e\\new.txt", 256);
    names.insert(names.end(), to.begin(), to.end());
    EXPECT_EQ(c().status(link::kRename, names), 0x61u);
    EXPECT_EQ(read_file("C:\\e2e\\new.txt"), std::vector<uint8_t>{9});
    EXPECT_EQ(c().status(link::kRename, names), 0x73u); // the old name is gone now
    EXPECT_EQ(c().status(link::kDeleteFile, Client::counted("C:\\e2e\\new.txt")), 0x61u);
}

TEST_F(Lan, NewFolderIsMadeOnceAndRawPathsAreRefused) {
    const char* made = "C:\\e2e\\made";
    RemoveDirectoryA(made);
    // The session says it speaks the extension first.
    const auto query = link::capability_query();
    ASSERT_TRUE(c().send_raw(std::vector<uint8_t>(query.begin(), query.end())));
    ASSERT_TRUE(c().read_bytes(link::kCapabilityHeadSize + link::kCapabilityBodySize).has_value());
    ASSERT_EQ(c().read_packet(), link::kAck);
    EXPECT_EQ(c().status(link::kNewFolder, Client::counted(made)), 0x61u);
    DWORD a = GetFileAttributesA(made);
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(a & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // Already there, a missing parent, a raw device path, an empty path: each a failure, and the
    // stream stays in step after every one.
    for (const char* p :
         {made, "C:\\e2e\\absent\\child", "\\\\.\\C:\\e2e\\raw", "\\\\?\\C:\\e2e\\raw", ""})
        EXPECT_EQ(c().status(link::kNewFolder, Client::counted(p)), 0x73u) << p;
    EXPECT_EQ(GetFileAttributesA("C:\\e2e\\raw"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(c().status(link::kDeleteFile, Client::counted(made)), 0x61u);
}

// ---- programs ----

std::vector<link::ProgramRecord> programs(Client& c) {
    std::vector<link::ProgramRecord> out;
    if (!c.send(link::kGetPrograms)) return out;
    auto n = c.read_u32();
    if (!n || *n > 256) return out;
    auto body = c.read_bytes(size_t(*n) * 256);
    if (!body) return out;
    body->insert(body->begin(), {uint8_t(*n), uint8_t(*n >> 8), 0, 0});
    link::decode_program_list(*body, out);
    return out;
}

const link::ProgramRecord* find_program(const std::vector<link::ProgramRecord>& list,
                                        const std::string& exe) {
    for (auto& p : list)
        if (_stricmp(p.exe_name.c_str(), exe.c_str()) == 0) return &p;
    return nullptr;
}

TEST_F(Lan, ProgramsAreListedLaunchedActivatedAndKilled) {
    auto list = programs(c());
    const link::ProgramRecord* me = find_program(list, "orv_serve_client.exe");
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->process_id, GetCurrentProcessId());
    EXPECT_EQ(me->window_title, "E2E Input");
    EXPECT_EQ(me->window, uint32_t(uintptr_t(g_window->hwnd())));
    ASSERT_TRUE(c().send(link::kLaunch, Client::counted("C:\\windows\\system32\\notepad.exe")));
    const link::ProgramRecord* pad = nullptr;
    for (int i = 0; i < 100 && !pad; ++i) {
        Sleep(100);
        list = programs(c());
        pad = find_program(list, "notepad.exe");
    }
    ASSERT_NE(pad, nullptr);
    uint32_t pid = pad->process_id;
    ASSERT_TRUE(c().send(link::kActivate, Client::u32(uint32_t(uintptr_t(g_window->hwnd())))));
    for (int i = 0; i < 100 && GetForegroundWindow() != g_window->hwnd(); ++i)
        Sleep(50);
    EXPECT_EQ(GetForegroundWindow(), g_window->hwnd());
    ASSERT_TRUE(c().send(link::kKillProcess, Client::u32(pid)));
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        Sleep(100);
        list = programs(c());
        gone = true;
        for (auto& p : list)
            gone = gone && p.process_id != pid;
    }
    EXPECT_TRUE(gone);
}

TEST_F(Lan, ShellOpenStartsTheAssociatedProgram) {
    write_file("C:\\e2e\\note.txt", {'h', 'i'});
    ASSERT_TRUE(c().send(link::kShellOpen, Client::counted("C:\\e2e\\note.txt")));
    const link::ProgramRecord* pad = nullptr;
    std::vector<link::ProgramRecord> list;
    for (int i = 0; i < 100 && !pad; ++i) {
        Sleep(100);
        list = programs(c());
        pad = find_program(list, "notepad.exe");
    }
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(c().send(link::kKillProcess, Client::u32(pad->process_id)));
}

// Our clients ask what the device can do with a code the catalogue ignores, then a PING: this
// server answers with its record first, and the PING's ACK after it.
TEST_F(Lan, CapabilitiesComeBeforeThePingsAck) {
    const auto query = link::capability_query();
    ASSERT_TRUE(c().send_raw(std::vector<uint8_t>(query.begin(), query.end())));
    auto head = c().read_bytes(link::kCapabilityHeadSize);
    ASSERT_TRUE(head.has_value());
    ASSERT_EQ(link::classify_capability_answer(std::span<const uint8_t, 4>(head->data(), 4)),
              link::CapabilityAnswer::record);
    auto length = link::capability_body_length(std::span<const uint8_t, 4>(head->data() + 4, 4));
    ASSERT_TRUE(length.has_value());
    auto body = c().read_bytes(*length);
    ASSERT_TRUE(body.has_value());
    const link::LinkCapabilities caps = link::decode_capability_body(*body);
    EXPECT_EQ(caps.version, link::kCapabilityVersion);
    EXPECT_TRUE(caps.has(link::kCapNewFolderPath));
    EXPECT_EQ(c().read_packet(), link::kAck);
}

// Frames of a session's coding: only a client that asked CAPABILITIES may choose tile frames; they
// then rebuild the display exactly, changes included, and a new session is back to the
// catalogue's frames.
TEST_F(Lan, TileFramesOnlyForTheSessionThatChoseThem) {
    auto flags_of_next_frame = [&](Reference& ref) -> std::optional<uint16_t> {
        auto f = c().frame(link::kGetFrame);
        if (!f || f->size() <= link::kFrameHeaderSize) return std::nullopt;
        if (ref.decoder.decode(ref.kind, f->data(), f->size(), ref.view()) != link::FrameStatus::ok)
            return std::nullopt;
        return link::decode_frame_header(f->data()).flags;
    };
    Reference ref;
    ref.reset(link::FrameKind::rgb16, 800, 480);
    // Not asked: the code has no action and its payload is dropped as a damaged packet.
    ASSERT_TRUE(c().send(link::kFrameCoding, Client::u32(link::kCodingTiles)));
    ASSERT_TRUE(c().resync());
    EXPECT_EQ(flags_of_next_frame(ref), uint16_t(7));

    const auto query = link::capability_query();
    ASSERT_TRUE(c().send_raw(std::vector<uint8_t>(query.begin(), query.end())));
    auto record = c().read_bytes(link::kCapabilityHeadSize + link::kCapabilityBodySize);
    ASSERT_TRUE(record.has_value());
    const auto caps = link::decode_capability_body(std::span<const uint8_t>(
        record->data() + link::kCapabilityHeadSize, link::kCapabilityBodySize));
    EXPECT_TRUE(caps.has(link::kCapTileFrames));
    ASSERT_EQ(c().read_packet(), link::kAck);
    EXPECT_EQ(c().status(link::kFrameCoding, Client::u32(7)), 0x73u); // no such coding
    EXPECT_EQ(c().status(link::kFrameCoding, Client::u32(link::kCodingTiles)), 0x61u);

    ref.reset(link::FrameKind::rgb16, 800, 480);
    ASSERT_TRUE(c().resync());
    const auto first = flags_of_next_frame(ref);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, link::kFrameFlagAlways | link::kFrameFlagTiles | link::kFrameFlagFresh);
    ASSERT_GT(converge(c(), ref, link::kGetFrame), 0);
    expect_screen_equals_display(ref);
    g_window->mark(17, 23, RGB(0, 255, 0));
    ASSERT_GT(converge(c(), ref, link::kGetFrame), 0);
    EXPECT_EQ(ref.pixel16(617, 323), 0x07E0);
    expect_screen_equals_display(ref);
    g_window->mark(-1, -1, 0);
    ASSERT_GT(converge(c(), ref, link::kGetFrame), 0);

    // A new session starts with the catalogue's frames.
    ASSERT_TRUE(c().send(link::kDisconnect));
    Sleep(200);
    link_ = std::make_unique<TcpLink>();
    ASSERT_TRUE(link_->alive());
    client_ = std::make_unique<Client>(*link_);
    ASSERT_TRUE(c().hello());
    ref.reset(link::FrameKind::rgb16, 800, 480);
    ASSERT_TRUE(c().resync());
    EXPECT_EQ(flags_of_next_frame(ref), uint16_t(7));
}

TEST_F(Lan, SystemInformation) {
    ASSERT_TRUE(c().send(link::kSysInfo));
    auto b = c().read_bytes(48);
    ASSERT_TRUE(b.has_value());
    link::SysInfoReply r;
    ASSERT_TRUE(link::decode(*b, r));
    EXPECT_GT(r.total_physical, 0u);
    EXPECT_GE(r.processors, 1);
    EXPECT_EQ(r.main_battery, 255);
    EXPECT_EQ(r.backup_battery, 255);
    EXPECT_EQ(r.charging, 0);
    EXPECT_GT(r.store_page_size, 0u);
    EXPECT_EQ(r.platform, link::kPlatformNt); // the server runs on a desktop Windows here
}

} // namespace
} // namespace orv::e2e
