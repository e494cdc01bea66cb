// Files and folders: open, close, chunked read and write with zlib, delete (also whole folder
// trees), rename and folder listings.
#include "server/session_win.h"

#include "link/commands.h"
#include "link/crc32.h"
#include "link/records.h"
#include "server/text_win.h"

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

// Deflates n bytes into out with room for n bytes; the stream length, or 0 when it does not fit.
size_t deflate_within(const uint8_t* in, size_t n, uint8_t* out) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(n);
    z.next_out = out;
    z.avail_out = uInt(n);
    while (z.avail_in > 0 && z.avail_out > 0)
        if (deflate(&z, Z_NO_FLUSH) != Z_OK) break;
    int r = deflate(&z, Z_FINISH);
    size_t len = r == Z_STREAM_END ? size_t(z.total_out) : 0;
    deflateEnd(&z);
    return len;
}

// Inflates a complete stream of p bytes that must give exactly r bytes.
bool inflate_exactly(const uint8_t* in, size_t p, uint8_t* out, size_t r) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(p);
    z.next_out = out;
    z.avail_out = uInt(r);
    int st = inflate(&z, Z_FINISH);
    bool ok = st == Z_STREAM_END && z.total_out == r;
    inflateEnd(&z);
    return ok;
}

bool write_all(HANDLE h, const uint8_t* data, size_t n) {
    DWORD done = 0;
    return WriteFile(h, data, DWORD(n), &done, nullptr) && done == n;
}

std::wstring wide_of(const std::u16string& s) {
    return std::wstring(s.begin(), s.end());
}

bool is_dot_name(const wchar_t* name) {
    return name[0] == L'.';
}

void delete_contents(const std::wstring& dir, int depth) {
    if (depth > kMaxTreeDepth) return;
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((dir + L"\\*.*").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE) return;
    do {
        if (is_dot_name(fd.cFileName)) continue;
        std::wstring path = dir + L"\\" + fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            delete_contents(path, depth + 1);
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(f, &fd));
    FindClose(f);
}

} // namespace

bool delete_tree(const std::wstring& folder) {
    std::wstring dir = folder;
    while (dir.size() > 1 && dir.back() == L'\\')
        dir.pop_back();
    delete_contents(dir, 0);
    return RemoveDirectoryW(dir.c_str()) != 0;
}

void on_open_file(Session& s, bool write) {
    auto path = s.read_counted_text();
    uint32_t wire = kBadHandle;
    if (path) {
        HANDLE h = CreateFileW(
            wide_of(*path).c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, 0, nullptr,
            write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        wire = s.adopt_file(h);
    }
    s.write_u32(wire);
}

void on_close_file(Session& s) {
    uint8_t b[4];
    if (s.read_exact(b, 4)) s.close_file(link::get_u32(b));
}

void on_read_block(Session& s) {
    uint8_t* t = s.transfer.data();
    std::fill(t, t + 4, 0);
    if (!s.read_exact(t + 4, link::kChunkHeaderTailSize)) return;
    link::ChunkHeader ch;
    link::decode_chunk_tail({t + 4, link::kChunkHeaderTailSize}, ch);
    ch.code = 0;
    DWORD r = 0;
    if (HANDLE h = s.file_of(ch.handle); h && seek_chunk(h, ch.index))
        if (!ReadFile(h, s.scratch.data(), link::kChunkSize, &r, nullptr)) r = 0;
    uint8_t* payload = s.scratch.data();
    size_t p = r;
    if (ch.flags & link::kChunkCompressed) {
        size_t z = deflate_within(s.scratch.data(), r, t + link::kChunkHeaderSize);
        if (z) {
            payload = t + link::kChunkHeaderSize;
            p = z;
        } else {
            ch.flags &= ~link::kChunkCompressed;
        }
    }
    ch.payload_length = uint32_t(p);
    ch.raw_length = r;
    ch.crc = link::crc32(payload, p);
    link::encode(ch, {t, link::kChunkHeaderSize});
    if (!s.write(t, link::kChunkHeaderSize)) return;
    if (p) s.write(payload, p);
}

void on_write_block(Session& s) {
    uint8_t* t = s.transfer.data();
    if (!s.read_exact(t + 4, link::kChunkHeaderTailSize)) return;
    link::ChunkHeader ch;
    link::decode_chunk_tail({t + 4, link::kChunkHeaderTailSize}, ch);
    uint32_t status = link::kStatusNak;
    // A payload longer than a chunk is not read: it could not be written where it belongs.
    bool fits = ch.payload_length <= link::kChunkSize && ch.raw_length <= link::kChunkSize;
    uint8_t* payload = t + link::kChunkHeaderSize;
    if (fits && s.read_exact(payload, ch.payload_length) &&
        link::crc32(payload, ch.payload_length) == ch.crc) {
        HANDLE h = s.file_of(ch.handle);
        bool ok = h && seek_chunk(h, ch.index);
        if (ok && (ch.flags & link::kChunkCompressed))
            ok = inflate_exactly(payload, ch.payload_length, s.scratch.data(), ch.raw_length) &&
                 write_all(h, s.scratch.data(), ch.raw_length);
        else if (ok)
            ok = write_all(h, payload, ch.payload_length);
        if (ok) status = link::kStatusAck;
    }
    s.write_u32(status);
}

void on_delete_file(Session& s) {
    auto path = s.read_counted_text();
    uint32_t status = link::kStatusNak;
    if (path) {
        std::wstring p = wide_of(*path);
        WIN32_FIND_DATAW fd;
        HANDLE f = FindFirstFileW(p.c_str(), &fd);
        if (f != INVALID_HANDLE_VALUE) {
            FindClose(f);
            bool ok = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                          ? delete_tree(p)
                          : DeleteFileW(p.c_str()) != 0;
            if (ok) status = link::kStatusAck;
        }
    }
    s.write_u32(status);
}

void on_rename(Session& s) {
    uint8_t* b = s.scratch.data();
    if (!s.read_exact(b, 2 * link::kDeviceNameSize)) return;
    const uint8_t* from = b;
    const uint8_t* to = b + link::kDeviceNameSize;
    // Each path must end inside its 256 bytes; a path cut short would name another file.
    bool whole = std::find(from, from + link::kDeviceNameSize, 0) != from + link::kDeviceNameSize &&
                 std::find(to, to + link::kDeviceNameSize, 0) != to + link::kDeviceNameSize;
    bool ok = whole && from[0] && to[0] &&
              MoveFileW(wide_of(from_ansi(from, link::kDeviceNameSize, 255)).c_str(),
                        wide_of(from_ansi(to, link::kDeviceNameSize, 255)).c_str());
    s.write_u32(ok ? link::kStatusAck : link::kStatusNak);
}

void on_get_dir(Session& s) {
    auto path = s.read_counted_text();
    link::DirListingBuilder listing(s.scratch.size());
    if (path) {
        std::wstring pattern = wide_of(*path);
        if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
        pattern += L"*.*";
        WIN32_FIND_DATAW fd;
        HANDLE f = FindFirstFileW(pattern.c_str(), &fd);
        if (f != INVALID_HANDLE_VALUE) {
            do {
                if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
                link::DirEntry e;
                e.attributes = fd.dwFileAttributes;
                e.size = fd.nFileSizeLow;
                e.write_time_low = fd.ftLastWriteTime.dwLowDateTime;
                e.write_time_high = fd.ftLastWriteTime.dwHighDateTime;
                e.name = to_ansi(
                    std::u16string_view(reinterpret_cast<const char16_t*>(fd.cFileName)), MAX_PATH);
                if (!listing.add(e)) break; // cut after the last whole entry
            } while (FindNextFileW(f, &fd));
            FindClose(f);
        }
    }
    size_t n = listing.finish(s.scratch);
    s.write(s.scratch.data(), n);
}

} // namespace orv::server
