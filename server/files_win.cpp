// Files and folders: open, close, chunked read and write with zlib, delete (also whole folder
// trees), rename and folder listings. Raw device and network paths are refused by every handler
// here (server/requests.h), and an upload never touches its target before it is complete.
#include "server/session_win.h"

#include "link/commands.h"
#include "link/crc32.h"
#include "link/records.h"
#include "server/requests.h"
#include "win/handle.h"
#include "win/text.h"

#include <zlib.h>

#include <algorithm>

namespace orv::server {
namespace {

// Folder trees are deleted by recursion with one open search per level; past this depth (far
// beyond what paths of a few hundred characters allow) a branch is left in place and the delete
// answers NAK.
constexpr int kMaxTreeDepth = 128;

bool seek_chunk(HANDLE h, uint32_t index) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(index) * link::kChunkSize;
    return SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
}

bool write_all(HANDLE h, const uint8_t* data, size_t n) {
    DWORD done = 0;
    return WriteFile(h, data, DWORD(n), &done, nullptr) && done == n;
}

std::wstring wide_of(const std::u16string& s) {
    return std::wstring(s.begin(), s.end());
}

bool is_dot_name(const wchar_t* name) {
    return !wcscmp(name, L".") || !wcscmp(name, L"..");
}

// A junction or symbolic link is removed itself; what it points at is never entered.
bool is_link(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The temporary file of an upload, beside its target so that replacing the target is a rename
// within one folder. Created new, so no existing file is ever taken over.
win::Handle create_upload_temp(const std::wstring& target, std::wstring& temp) {
    for (unsigned n = 0; n < 16; ++n) {
        wchar_t suffix[24];
        swprintf(suffix, 24, L".orv%u.part", (GetTickCount() + n) % 100000u);
        temp = target + suffix;
        win::Handle h(CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h) return h;
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    temp.clear();
    return {};
}

// The target must be a file the server may write (it is created empty when missing, as an
// upload always created it); the data go to a temporary file.
OpenFile open_upload(const std::wstring& target) {
    OpenFile f;
    HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    f.created_target = GetLastError() != ERROR_ALREADY_EXISTS;
    win::Handle probe(h);
    if (!probe) return {};
    probe.reset();
    f.handle = create_upload_temp(target, f.temp);
    f.target = target;
    if (!f.handle) discard_upload(f);
    return f;
}

uint64_t file_size(HANDLE h) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(h, &size) ? uint64_t(size.QuadPart) : 0;
}

void delete_contents(const std::wstring& dir, int depth) {
    if (depth > kMaxTreeDepth) return;
    WIN32_FIND_DATAW fd;
    win::FindHandle f(FindFirstFileW((dir + L"\\*.*").c_str(), &fd));
    if (!f) return;
    do {
        if (is_dot_name(fd.cFileName)) continue;
        std::wstring path = dir + L"\\" + fd.cFileName;
        bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (is_link(fd.dwFileAttributes)) {
            if (folder)
                RemoveDirectoryW(path.c_str());
            else
                DeleteFileW(path.c_str());
        } else if (folder) {
            delete_contents(path, depth + 1);
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(f.get(), &fd));
}

} // namespace

void discard_upload(OpenFile& f) {
    f.handle.reset();
    if (!f.temp.empty()) DeleteFileW(f.temp.c_str());
    if (!f.created_target) return;
    // Only the empty file the upload made: anything written there since is someone else's.
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (GetFileAttributesExW(f.target.c_str(), GetFileExInfoStandard, &a) &&
        !(a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && a.nFileSizeLow == 0 &&
        a.nFileSizeHigh == 0)
        DeleteFileW(f.target.c_str());
}

bool delete_tree(const std::wstring& folder) {
    std::wstring dir = folder;
    while (dir.size() > 1 && dir.back() == L'\\')
        dir.pop_back();
    delete_contents(dir, 0);
    return RemoveDirectoryW(dir.c_str()) != 0;
}

void on_open_file(Session& s, bool write) {
    auto path = s.read_file_path();
    uint32_t wire = kBadHandle;
    if (path) {
        std::wstring p = wide_of(*path);
        OpenFile f;
        if (write) {
            f = open_upload(p);
        } else {
            f.handle.reset(CreateFileW(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        }
        if (f.handle) wire = s.adopt_file(std::move(f));
    }
    s.write_u32(wire);
}

void on_close_file(Session& s) {
    uint8_t b[4];
    if (s.read_exact(b, 4)) s.close_file(link::get_u32(b));
}

namespace {

bool same_read_request(const link::ChunkHeader& a, const link::ChunkHeader& b) {
    return a.handle == b.handle && a.index == b.index && a.flags == b.flags && a.value == b.value;
}

// The whole reply to one READBLOCK request into `out` (header, then payload right behind it, so
// that it leaves in one write); returns its length.
size_t build_read_reply(Session& s, link::ChunkHeader ch, uint8_t* out) {
    ch.code = 0;
    DWORD r = 0;
    if (OpenFile* f = s.file_of(ch.handle); f && seek_chunk(f->handle.get(), ch.index))
        if (!ReadFile(f->handle.get(), s.scratch.data(), link::kChunkSize, &r, nullptr)) r = 0;
    uint8_t* payload = out + link::kChunkHeaderSize;
    size_t p = 0;
    if (ch.flags & link::kChunkCompressed)
        p = s.deflater.deflate_within({s.scratch.data(), r}, {payload, r}, Z_DEFAULT_COMPRESSION);
    if (p == 0) {
        std::copy_n(s.scratch.data(), r, payload);
        p = r;
        ch.flags &= ~link::kChunkCompressed;
    }
    ch.payload_length = uint32_t(p);
    ch.raw_length = r;
    ch.crc = link::crc32(payload, p);
    link::encode(ch, {out, link::kChunkHeaderSize});
    return link::kChunkHeaderSize + p;
}

} // namespace

void on_read_block(Session& s) {
    uint8_t* t = s.transfer.data();
    std::fill(t, t + 4, 0);
    if (!s.read_exact(t + 4, link::kChunkHeaderTailSize)) return;
    link::ChunkHeader ch;
    link::decode_chunk_tail({t + 4, link::kChunkHeaderTailSize}, ch);
    if (s.ahead_request && same_read_request(*s.ahead_request, ch))
        s.write(s.ahead.data(), s.ahead_length);
    else
        s.write(t, build_read_reply(s, ch, t));
    s.forget_read_ahead();

    // A file is read chunk after chunk: the next reply is built while the PC checks and stores
    // this one. Only files opened for reading, which nobody can write while the session holds
    // them; the end of the file is never passed.
    OpenFile* f = s.file_of(ch.handle);
    if (!f || !f->temp.empty() || !s.current()) return;
    const uint64_t next = uint64_t(ch.index) + 1;
    if (next * link::kChunkSize > file_size(f->handle.get())) return;
    ch.index = uint32_t(next);
    s.ahead_length = build_read_reply(s, ch, s.ahead.data());
    s.ahead_request = ch;
}

void on_write_block(Session& s) {
    uint8_t* t = s.transfer.data();
    if (!s.read_exact(t + 4, link::kChunkHeaderTailSize)) return;
    link::ChunkHeader ch;
    link::decode_chunk_tail({t + 4, link::kChunkHeaderTailSize}, ch);
    // A payload that cannot be a chunk is not kept; its bytes never reach the dispatcher.
    if (!link::chunk_lengths_valid(ch)) {
        s.refuse_payload(ch.payload_length);
        s.write_u32(link::kStatusNak);
        return;
    }
    uint8_t* payload = t + link::kChunkHeaderSize;
    if (!s.read_exact(payload, ch.payload_length)) {
        s.write_u32(link::kStatusNak);
        return;
    }
    uint32_t status = link::kStatusNak;
    auto data =
        write_block_data(ch, {payload, ch.payload_length}, {s.scratch.data(), link::kChunkSize});
    OpenFile* f = s.file_of(ch.handle);
    if (data && f && chunk_index_allowed(ch.index, file_size(f->handle.get())) &&
        seek_chunk(f->handle.get(), ch.index) &&
        write_all(f->handle.get(), data->data(), data->size()))
        status = link::kStatusAck;
    s.write_u32(status);
}

void on_delete_file(Session& s) {
    auto path = s.read_file_path();
    uint32_t status = link::kStatusNak;
    if (path) {
        std::wstring p = wide_of(*path);
        WIN32_FIND_DATAW fd;
        if (win::FindHandle(FindFirstFileW(p.c_str(), &fd))) {
            bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            bool ok = is_link(fd.dwFileAttributes)
                          ? (folder ? RemoveDirectoryW(p.c_str()) : DeleteFileW(p.c_str())) != 0
                      : folder ? delete_tree(p)
                               : DeleteFileW(p.c_str()) != 0;
            if (ok) status = link::kStatusAck;
        }
    }
    s.write_u32(status);
}

// NEWFOLDER: one folder, its parent must exist; a folder or file already there is a failure, so
// the explorer can tell the user the name is taken.
void on_new_folder(Session& s) {
    auto path = s.read_file_path();
    bool ok = path && !path->empty() && CreateDirectoryW(wide_of(*path).c_str(), nullptr) != 0;
    s.write_u32(ok ? link::kStatusAck : link::kStatusNak);
}

void on_rename(Session& s) {
    uint8_t* b = s.scratch.data();
    if (!s.read_exact(b, kRenameBodySize)) return;
    bool ok = false;
    if (auto paths = parse_rename({b, kRenameBodySize})) {
        auto text = [](const std::string& a) { return win::to_utf16(std::string_view(a), 255); };
        std::u16string from = text(paths->from), to = text(paths->to);
        ok = path_allowed(from) && path_allowed(to) &&
             MoveFileW(wide_of(from).c_str(), wide_of(to).c_str());
    }
    s.write_u32(ok ? link::kStatusAck : link::kStatusNak);
}

void on_get_dir(Session& s) {
    auto path = s.read_file_path();
    link::DirListingBuilder listing(s.scratch.size());
    if (path) {
        std::wstring pattern = wide_of(*path);
        if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
        pattern += L"*.*";
        WIN32_FIND_DATAW fd;
        win::FindHandle f(FindFirstFileW(pattern.c_str(), &fd));
        if (f) {
            do {
                if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
                // A name the ANSI page cannot carry exactly is left out: its nearest form could
                // be another file's name or a path ("..\\x" from fullwidth reverse solidi), and
                // no request could name the file anyway.
                auto name = win::to_ansi_exact(
                    std::u16string_view(reinterpret_cast<const char16_t*>(fd.cFileName)), MAX_PATH);
                if (!name) continue;
                link::DirEntry e;
                e.attributes = fd.dwFileAttributes;
                e.size = fd.nFileSizeLow;
                e.write_time_low = fd.ftLastWriteTime.dwLowDateTime;
                e.write_time_high = fd.ftLastWriteTime.dwHighDateTime;
                e.name = std::move(*name);
                if (!listing.add(e)) break; // cut after the last whole entry
            } while (FindNextFileW(f.get(), &fd));
        }
    }
    size_t n = listing.finish(s.scratch);
    s.write(s.scratch.data(), n);
}

} // namespace orv::server
