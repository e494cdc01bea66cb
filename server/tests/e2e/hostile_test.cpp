// Malformed and hostile requests, peers that go quiet, late frames and discovery against the LAN
// server. After every hostile request the server must still serve the next viewer correctly, and
// nothing on the device may be damaged (a sentinel file keeps its bytes).
#include "client.h"
#include "server_control.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>

namespace orv::e2e {
namespace {

const char* kSentinel = "C:\\e2e\\sentinel.bin";

std::vector<uint8_t> file_bytes(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

std::vector<uint8_t> packet(uint8_t code) {
    return {code, 0xFF, code, 0x11};
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> repeated(const std::vector<uint8_t>& part, size_t times) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < times; ++i)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<uint8_t> chunk_tail(uint32_t handle, uint32_t index, uint32_t p, uint32_t r,
                                uint32_t crc, uint32_t flags) {
    return cat({Client::u32(handle), Client::u32(index), Client::u32(p), Client::u32(r),
                Client::u32(crc), Client::u32(flags), Client::u32(0)});
}

// Checks that a new viewer is served in full: handshake, information, a frame, a file round trip.
void expect_serves_next_viewer() {
    TcpLink link;
    ASSERT_TRUE(link.alive());
    Client c(link);
    ASSERT_TRUE(c.hello());
    auto d = c.device_info();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->width, 800u);
    auto f = c.frame(link::kGetFrame);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(c.status(link::kOpenRead, Client::counted(kSentinel)).has_value(), true);
    c.send(link::kDisconnect);
    Sleep(100);
}

// What the session does after a hostile request.
enum class After {
    resumes,         // the stream finds its place again: a PING is answered
    resumes_at_once, // the next PING is answered first, and nothing else comes
    ends,            // the server ends the session (it never reads the payload as commands)
    hang_up,         // the client disconnects right after sending
};

struct HostileCase {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t reply_bytes; // bytes the server answers with (0: none expected)
    After after;
};

class Hostile : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        CreateDirectoryA("C:\\e2e", nullptr);
        std::ofstream f(kSentinel, std::ios::binary | std::ios::trunc);
        f << "sentinel bytes that must stay";
    }
};

TEST_F(Hostile, TableOfMalformedRequests) {
    const std::vector<uint8_t> sentinel = file_bytes(kSentinel);
    ASSERT_FALSE(sentinel.empty());
    // The sentinel is open in another session: its handle value is what a guessing peer would try.
    HANDLE foreign = CreateFileA(kSentinel, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    uint32_t guess = uint32_t(uintptr_t(foreign));
    const std::vector<uint8_t> evil = {'E', 'V', 'I', 'L'};
    const uint32_t evil_crc = link::crc32(evil.data(), evil.size());
    std::vector<HostileCase> cases = {
        // Payloads too long to skip end the session: their bytes are never read as commands.
        {"input batch of 0xFFFFFFFF events",
         cat({packet(link::kInputBatch), Client::u32(0xFFFFFFFF)}), 0, After::ends},
        {"input batch longer than the buffer",
         cat({packet(link::kInputBatch), Client::u32(0x08000000)}), 0, After::ends},
        {"paste of 4 GB", cat({packet(link::kPaste), Client::u32(0xFFFFFFF0)}), 0, After::ends},
        {"open with a path length of 4 GB", cat({packet(link::kOpenRead), Client::u32(0xFFFFFFFF)}),
         0, After::ends},
        {"open with a path over 256 bytes",
         cat({packet(link::kOpenWrite), Client::counted(std::string(300, 'a'))}), 4,
         After::resumes},
        {"listing of a path length of 4 GB", cat({packet(link::kGetDir), Client::u32(0x7FFFFFFF)}),
         0, After::ends},
        {"delete with a path over 256 bytes",
         cat({packet(link::kDeleteFile), Client::counted("C:\\e2e\\" + std::string(260, 's'))}), 4,
         After::resumes},
        {"write block of a payload of 4 GB",
         cat({packet(link::kWriteBlock), chunk_tail(1, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0)}), 0,
         After::ends},
        // A payload longer than a chunk but bounded is read and dropped: the PINGs inside it are
        // never answered.
        {"write block of 65,504 bytes of packets",
         cat({packet(link::kWriteBlock), chunk_tail(guess, 0, 65504, 65504, 0, 0),
              repeated(packet(link::kPing), 65504 / 4)}),
         4, After::resumes_at_once},
        {"write block into a foreign handle",
         cat({packet(link::kWriteBlock), chunk_tail(guess, 0, 4, 4, evil_crc, 0), evil}), 4,
         After::resumes},
        {"read block of a foreign handle",
         cat({packet(link::kReadBlock), chunk_tail(guess, 0, 0, 32768, 0, 0)}), 32, After::resumes},
        {"close of a foreign handle", cat({packet(link::kCloseFile), Client::u32(guess)}), 0,
         After::resumes},
        {"rename with unterminated names",
         cat({packet(link::kRename), std::vector<uint8_t>(512, 'r')}), 4, After::resumes},
        {"raw device path", cat({packet(link::kOpenRead), Client::counted("\\\\.\\C:")}), 4,
         After::resumes},
        {"network path", cat({packet(link::kGetDir), Client::counted("\\\\127.0.0.1\\c$")}), 8,
         After::resumes},
        {"garbage of whole packets between packets",
         cat({{1, 2, 3, 0xFF, 0x11, 9, 9, 9}, packet(link::kPing)}), 0, After::resumes},
        // Three stray bytes put a socket stream out of step for good (it is never shifted): the
        // viewer gives up on it, and the next viewer must be served.
        {"garbage that shifts the stream, then hang up", {1, 2, 3}, 0, After::hang_up},
        {"a truncated write block, then hang up",
         cat({packet(link::kWriteBlock), chunk_tail(1, 0, 1000, 1000, 0, 0),
              std::vector<uint8_t>(10, 1)}),
         0, After::hang_up},
        {"a truncated open, then hang up",
         cat({packet(link::kOpenWrite), Client::u32(100), {'C', ':'}}), 0, After::hang_up},
        {"a packet cut in half, then hang up", {link::kGetDir, 0xFF}, 0, After::hang_up},
        {"codes outside the catalogue",
         cat({packet(0x10), packet(0x7E), packet(0xFF), packet(0x4F)}), 0, After::resumes},
    };
    for (const HostileCase& k : cases) {
        SCOPED_TRACE(k.name);
        {
            TcpLink link;
            ASSERT_TRUE(link.alive());
            Client c(link);
            ASSERT_TRUE(c.hello());
            ASSERT_TRUE(c.send_raw(k.bytes));
            if (k.reply_bytes) {
                auto reply = c.read_bytes(k.reply_bytes);
                ASSERT_TRUE(reply.has_value());
                if (k.reply_bytes == 4) {
                    EXPECT_NE(link::get_u32(reply->data()), 0x61u); // never success
                    if (k.bytes[0] == link::kOpenRead || k.bytes[0] == link::kOpenWrite) {
                        EXPECT_EQ(link::get_u32(reply->data()), 0xFFFFFFFFu); // no handle
                    }
                }
                if (k.reply_bytes == 8) {
                    EXPECT_EQ(link::get_u32(reply->data()), 0u); // an empty listing
                }
            }
            if (k.after == After::ends) {
                EXPECT_TRUE(link.closed_by_peer(10000));
            } else if (k.after == After::resumes_at_once) {
                ASSERT_TRUE(c.send(link::kPing));
                EXPECT_EQ(c.read_packet(3000), link::kAck);
                EXPECT_TRUE(c.silent(500));
                c.send(link::kDisconnect);
                Sleep(100);
            } else if (k.after == After::resumes) {
                // The stream finds its place again: a PING is answered (after whatever the server
                // dropped of the refused payload).
                bool acked = false;
                for (int i = 0; i < 8 && !acked; ++i) {
                    ASSERT_TRUE(c.send(link::kPing));
                    acked = c.read_packet(3000) == link::kAck;
                }
                EXPECT_TRUE(acked);
                c.send(link::kDisconnect);
                Sleep(100);
            }
        }
        expect_serves_next_viewer();
        EXPECT_EQ(file_bytes(kSentinel), sentinel);
    }
    CloseHandle(foreign);
}

TEST_F(Hostile, OpenFilesAreClosedWhenTheSessionEnds) {
    // An existing target: an upload that never ends leaves it in place (a new one would go).
    std::ofstream(R"(C:\e2e\held.bin)", std::ios::binary) << "held";
    {
        TcpLink link;
        Client c(link);
        ASSERT_TRUE(c.hello());
        auto h = c.status(link::kOpenWrite, Client::counted("C:\\e2e\\held.bin"));
        ASSERT_TRUE(h.has_value());
        ASSERT_NE(*h, 0xFFFFFFFFu);
        // The viewer goes away without CLOSEFILE.
    }
    Sleep(300);
    expect_serves_next_viewer();
    // The server opened the file without sharing; once the session ended it can be opened again.
    HANDLE f = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 100 && f == INVALID_HANDLE_VALUE; ++i) {
        f = CreateFileA("C:\\e2e\\held.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) Sleep(100);
    }
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
}

// A new viewer connects and has its HELLO answered within timeout_ms.
bool served_within(DWORD timeout_ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeout_ms) {
        TcpLink tcp;
        if (tcp.alive()) {
            Client c(tcp);
            DWORD left = timeout_ms - std::min<DWORD>(timeout_ms, GetTickCount() - start);
            if (c.send(link::kHello) && c.read_packet(left) == link::kAck) {
                c.send(link::kDisconnect);
                Sleep(100);
                return true;
            }
        }
        Sleep(200);
    }
    return false;
}

// A peer that says nothing, stops in the middle of a request, or sends a write block of junk and
// goes away must not keep the next viewer out for more than a few seconds.
TEST_F(Hostile, PeersThatGoQuietDoNotHoldTheDevice) {
    struct Case {
        const char* name;
        bool hello;
        std::vector<uint8_t> then;
        bool close;
    };
    const Case cases[] = {
        {"a peer that connects and says nothing", false, {}, false},
        {"a peer stalled in the middle of a request", true,
         cat({packet(link::kOpenWrite), Client::u32(100), {'C', ':'}}), false},
        {"a write block of 65,504 bytes of frame requests, then the connection closed", true,
         cat({packet(link::kWriteBlock), chunk_tail(0x1234, 0, 65504, 65504, 0, 0),
              repeated(packet(link::kGetFrame), 65504 / 4)}),
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto bad = std::make_unique<TcpLink>();
        ASSERT_TRUE(bad->alive());
        Client c(*bad);
        if (k.hello) {
            ASSERT_TRUE(c.hello());
        }
        if (!k.then.empty()) {
            ASSERT_TRUE(c.send_raw(k.then));
        }
        if (k.close) bad.reset();
        EXPECT_TRUE(served_within(20000));
    }
}

// The idle limit is a setting: a peer that logs in and then sends nothing is ended by it. The
// Disconnect menu reloads the settings.
TEST_F(Hostile, IdleSessionsEndAfterTheIdleLimit) {
    HWND w = FindWindowW(L"ORVSERVE", nullptr);
    ASSERT_NE(w, nullptr);
    set_reg_dword(L"IdleLimit", 5);
    SendMessageW(w, WM_COMMAND, 144, 0);
    {
        TcpLink quiet;
        Client c(quiet);
        ASSERT_TRUE(c.hello());
        EXPECT_TRUE(quiet.closed_by_peer(20000));
    }
    set_reg_dword(L"IdleLimit", 0); // the default again
    SendMessageW(w, WM_COMMAND, 144, 0);
    expect_serves_next_viewer();
}

std::string text_of(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

bool part_files_left(const char* folder) {
    WIN32_FIND_DATAA fd;
    HANDLE f = FindFirstFileA((std::string(folder) + "\\*.part").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return false;
    FindClose(f);
    return true;
}

// A new session's handshake and an OPENWRITE of `target`; the handle, or nothing (the test has
// failed then).
std::optional<uint32_t> open_upload(Client& c, const char* target) {
    if (!c.hello()) return std::nullopt;
    auto h = c.status(link::kOpenWrite, Client::counted(target));
    if (!h || *h == 0xFFFFFFFFu) return std::nullopt;
    return h;
}

// An upload writes beside its target and replaces it only when CLOSEFILE ends it: a transfer that
// breaks off leaves the original whole, and no chunk may start past the end of what was written.
TEST_F(Hostile, UploadsReplaceTheTargetOnlyWhenComplete) {
    const char* target = "C:\\e2e\\upload.bin";
    {
        std::ofstream f(target, std::ios::binary | std::ios::trunc);
        f << "the original";
    }
    const std::vector<uint8_t> data = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};
    const uint32_t crc = link::crc32(data.data(), data.size());
    auto block = [&](uint32_t h, uint32_t index) {
        return cat(
            {chunk_tail(h, index, uint32_t(data.size()), uint32_t(data.size()), crc, 0), data});
    };
    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "closed" : "broken off");
        TcpLink tcp;
        Client c(tcp);
        auto h = open_upload(c, target);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(c.status(link::kWriteBlock, block(*h, 2)), 0x73u); // a hole: refused
        EXPECT_EQ(c.status(link::kWriteBlock, block(*h, 0)), 0x61u);
        EXPECT_EQ(text_of(file_bytes(target)), "the original"); // untouched while it runs
        if (complete) {
            ASSERT_TRUE(c.send(link::kCloseFile, Client::u32(*h)));
        }
        ASSERT_TRUE(c.send(link::kPing));
        EXPECT_EQ(c.read_packet(), link::kAck);
        c.send(link::kDisconnect);
    }
    expect_serves_next_viewer();
    EXPECT_EQ(file_bytes(target), data);
    EXPECT_FALSE(part_files_left("C:\\e2e"));
}

bool exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// A viewer that goes away in the middle of an upload, without CLOSEFILE or DISCONNECT and with
// no viewer after it: the device throws the upload away as soon as the connection is gone (its
// temporary file, and the target when the upload made it), and an existing target keeps its
// bytes.
TEST_F(Hostile, UploadsCutOffByAClosedConnectionGoAtOnce) {
    const char* fresh = "C:\\e2e\\cut_new.bin";
    const char* kept = "C:\\e2e\\cut_kept.bin";
    DeleteFileA(fresh);
    {
        std::ofstream f(kept, std::ios::binary | std::ios::trunc);
        f << "kept bytes";
    }
    const std::vector<uint8_t> data(1000, 0x5A);
    const uint32_t crc = link::crc32(data.data(), data.size());
    for (const char* target : {fresh, kept}) {
        SCOPED_TRACE(target);
        {
            TcpLink tcp;
            Client c(tcp);
            auto h = open_upload(c, target);
            ASSERT_TRUE(h.has_value());
            EXPECT_EQ(
                c.status(link::kWriteBlock, cat({chunk_tail(*h, 0, 1000, 1000, crc, 0), data})),
                0x61u);
            EXPECT_TRUE(part_files_left("C:\\e2e"));
        } // the connection closes here
        bool gone = false;
        for (int i = 0; i < 100 && !gone; ++i) {
            gone = !part_files_left("C:\\e2e") && (target == kept || !exists(fresh));
            if (!gone) Sleep(100);
        }
        EXPECT_TRUE(gone) << "the cut upload left its files";
    }
    EXPECT_EQ(text_of(file_bytes(kept)), "kept bytes");
    expect_serves_next_viewer();
}

// A client that never asked CAPABILITIES gets NEWFOLDER as the catalogue has it, a code without
// an action: the bytes after it are read as the commands they are, and no folder is made.
TEST_F(Hostile, NewFolderIsNoActionForClientsThatDidNotAsk) {
    const char* folder = "C:\\e2e\\never";
    RemoveDirectoryA(folder);
    TcpLink tcp;
    Client c(tcp);
    ASSERT_TRUE(c.hello());
    ASSERT_TRUE(c.send_raw(cat({packet(link::kNewFolder), packet(link::kPing)})));
    EXPECT_EQ(c.read_packet(), link::kAck);
    EXPECT_EQ(GetFileAttributesA(folder), INVALID_FILE_ATTRIBUTES);
    c.send(link::kDisconnect);
    Sleep(100);
}

// A session ended from the menu and a new one that begins at once: the new session cannot reach
// the old one's files.
TEST_F(Hostile, ANewSessionNeverInheritsOpenFiles) {
    HWND w = FindWindowW(L"ORVSERVE", nullptr);
    ASSERT_NE(w, nullptr);
    TcpLink first;
    Client a(first);
    ASSERT_TRUE(a.hello());
    auto h = a.status(link::kOpenRead, Client::counted(kSentinel));
    ASSERT_TRUE(h.has_value());
    ASSERT_NE(*h, 0xFFFFFFFFu);
    SendMessageW(w, WM_COMMAND, 144, 0); // Disconnect
    TcpLink second;
    Client b(second);
    ASSERT_TRUE(b.hello());
    ASSERT_TRUE(b.send_raw(cat({packet(link::kReadBlock), chunk_tail(*h, 0, 0, 32768, 0, 0)})));
    auto reply = b.read_bytes(32);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(link::get_u32(reply->data() + 12), 0u); // no bytes of the old session's file
    b.send(link::kDisconnect);
    Sleep(100);
}

void set_capture_delay(DWORD ms) {
    HKEY k;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NORVAX\\Orvane", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, L"CaptureDelay", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ms), sizeof ms);
    RegCloseKey(k);
}

TEST_F(Hostile, LateFramesNeverDesynchroniseTheReference) {
    TestWindow canvas(100, 380, 200, 40, L"E2E Canvas");
    TcpLink link;
    Client c(link);
    ASSERT_TRUE(c.hello());
    Reference ref;
    ref.reset(link::FrameKind::rgb16, 800, 480);
    ASSERT_TRUE(c.resync());
    ASSERT_GT(converge(c, ref, link::kGetFrame), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "late frame, then frames" : "late frame, then RESYNC");
        // Something changes on the screen, so the late frame has content that must not be lost.
        canvas.mark(10 + 40 * round, 20, round == 0 ? RGB(255, 0, 0) : RGB(0, 0, 255));
        set_capture_delay(1500);
        ASSERT_TRUE(c.send(link::kGetFrame));
        EXPECT_TRUE(c.silent(2500)); // no answer within the wait, and none afterwards
        set_capture_delay(0);
        if (round == 1) {
            ASSERT_TRUE(c.resync());
            ref.zero();
        }
        ASSERT_GT(converge(c, ref, link::kGetFrame), 0);
        auto img = grab_display();
        ASSERT_TRUE(img.has_value());
        size_t wrong = 0;
        for (unsigned y = 0; y < 480; ++y)
            for (unsigned x = 0; x < 800; ++x)
                wrong += ref.pixel16(x, y) != img->pixel16(x, y);
        EXPECT_EQ(wrong, 0u);
    }
    c.send(link::kDisconnect);
}

std::optional<std::vector<uint8_t>> discover(SOCKET u, DWORD timeout_ms) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1903);
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    uint8_t req[4] = {'U', 0, 7, 9};
    sendto(u, reinterpret_cast<const char*>(req), 4, 0, reinterpret_cast<sockaddr*>(&to),
           sizeof to);
    fd_set r;
    FD_ZERO(&r);
    FD_SET(u, &r);
    timeval tv{long(timeout_ms / 1000), long(timeout_ms % 1000) * 1000};
    if (select(0, &r, nullptr, nullptr, &tv) <= 0) return std::nullopt;
    std::vector<uint8_t> b(600);
    int n = recv(u, reinterpret_cast<char*>(b.data()), int(b.size()), 0);
    if (n < 0) return std::nullopt;
    b.resize(size_t(n));
    return b;
}

TEST_F(Hostile, DiscoveryIsAnsweredOnlyWhileIdleAndAtABoundedRate) {
    TcpLink warm; // makes sure Winsock is started
    SOCKET u = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    warm.write("\x7A\xFF\x7A\x11", 4);
    Sleep(1500);
    auto reply = discover(u, 3000);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->size(), 288u);
    link::DiscoveryReply d;
    ASSERT_TRUE(link::decode(*reply, d));
    EXPECT_EQ(d.name, "E2E Device");
    EXPECT_FALSE(d.password_required);
    EXPECT_EQ((*reply)[2], 7);
    // Not answered while in a session.
    {
        TcpLink link;
        Client c(link);
        ASSERT_TRUE(c.hello());
        EXPECT_FALSE(discover(u, 2000).has_value());
        c.send(link::kDisconnect);
    }
    Sleep(1500);
    // A burst of requests earns only a few replies.
    Sleep(1100);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1903);
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    uint8_t req[4] = {'U', 0, 0, 0};
    for (int i = 0; i < 20; ++i)
        sendto(u, reinterpret_cast<const char*>(req), 4, 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
    int answered = 0;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 900) {
        fd_set r;
        FD_ZERO(&r);
        FD_SET(u, &r);
        timeval tv{0, 100000};
        if (select(0, &r, nullptr, nullptr, &tv) <= 0) continue;
        char b[600];
        if (recv(u, b, sizeof b, 0) == 288) ++answered;
    }
    EXPECT_GE(answered, 1);
    EXPECT_LE(answered, 8);
    closesocket(u);
}

} // namespace
} // namespace orv::e2e
