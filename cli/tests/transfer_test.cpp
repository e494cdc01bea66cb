// push and pull (the viewer's transfer job over orv's link) against a scripted device: replies
// queued in memory, requests recorded. Covers the paths a real device rarely takes: refused and
// damaged chunks, a device that lies about lengths or sends another chunk, and a link that breaks
// mid-file; and that a failed pull leaves no file behind.
#include "cli/transfer.h"

#include "client/transfer_job.h"
#include "link/capabilities.h"
#include "link/commands.h"
#include "link/crc32.h"
#include "link/packet.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

namespace orv::cli {
namespace {

using namespace link;
namespace fs = std::filesystem;

class ScriptedLink final : public ByteStream {
  public:
    Io write(const uint8_t* d, size_t n) override {
        written.insert(written.end(), d, d + n);
        return Io::ok;
    }
    Io read(uint8_t* d, size_t n, int) override {
        if (replies.size() - pos < n) return Io::closed;
        std::copy(replies.begin() + long(pos), replies.begin() + long(pos + n), d);
        pos += n;
        return Io::ok;
    }
    void drain() override {}
    bool serial() const override { return false; }

    void u32(uint32_t v) {
        uint8_t b[4];
        put_u32(b, v);
        replies.insert(replies.end(), b, b + 4);
    }
    void packet(uint8_t code) {
        const auto p = command_packet(code);
        replies.insert(replies.end(), p.begin(), p.end());
    }
    void chunk(uint32_t index, const std::vector<uint8_t>& payload, uint32_t raw, bool packed,
               uint32_t crc_xor = 0, uint32_t handle = 7) {
        head(index, uint32_t(payload.size()), raw, packed,
             link::crc32(payload.data(), payload.size()) ^ crc_xor, handle);
        replies.insert(replies.end(), payload.begin(), payload.end());
    }
    // A reply header alone (its lengths are not to be trusted, so no payload is read after it).
    void head(uint32_t index, uint32_t payload_length, uint32_t raw, bool packed, uint32_t crc,
              uint32_t handle = 7) {
        ChunkHeader h;
        h.handle = handle;
        h.index = index;
        h.payload_length = payload_length;
        h.raw_length = raw;
        h.crc = crc;
        h.flags = packed ? kChunkCompressed : 0;
        uint8_t b[kChunkHeaderSize];
        encode(h, b);
        replies.insert(replies.end(), b, b + kChunkHeaderSize);
    }

    std::vector<uint8_t> written, replies;
    size_t pos = 0;
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (auto& b : v)
        b = uint8_t((x = x * 1103515245 + 12345) >> 16);
    return v;
}

std::vector<uint8_t> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class Transfer : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("orv-transfer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    size_t files_in_dir() const {
        return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    fs::path dir;
    ScriptedLink link;
    DeviceSession device{link, 1000};
    TransferResult result;
};

TEST_F(Transfer, PullJoinsRawAndCompressedChunksAndRetriesDamagedOnes) {
    const auto data = pattern(kChunkSize + 100);
    std::vector<uint8_t> zeros(kChunkSize, 0), packed(compressBound(kChunkSize));
    uLongf packed_len = uLongf(packed.size());
    ASSERT_EQ(compress2(packed.data(), &packed_len, zeros.data(), zeros.size(), 6), Z_OK);
    packed.resize(packed_len);
    link.u32(7); // handle
    const std::vector<uint8_t> first(data.begin(), data.begin() + kChunkSize);
    link.chunk(0, first, kChunkSize, false, 1); // CRC wrong: asked again
    link.chunk(0, first, kChunkSize, false);
    link.chunk(1, packed, kChunkSize, true);
    link.chunk(2, std::vector<uint8_t>(data.begin() + kChunkSize, data.end()), 100, false);
    ASSERT_FALSE(pull_file(device, "\\f", dir / "f", true, 2 * kChunkSize + 100, {}, result));
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), zeros.begin(), zeros.end());
    expected.insert(expected.end(), data.begin() + kChunkSize, data.end());
    EXPECT_EQ(read_all(dir / "f"), expected);
    EXPECT_EQ(result.retries, 1u);
    EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(Transfer, PullOfEmptyFileAndHostileRepliesLeavesNoPartialFile) {
    link.u32(7);
    link.chunk(0, {}, 0, false);
    ASSERT_FALSE(pull_file(device, "\\empty", dir / "empty", true, 0, {}, result));
    EXPECT_TRUE(read_all(dir / "empty").empty());

    // Each fault is asked again until the job gives the file up (20 failures in a row).
    struct Case {
        const char* name;
        std::function<void(ScriptedLink&)> fault;
        int code;
    };
    const Case cases[] = {
        {"payload beyond a chunk",
         [](ScriptedLink& l) { l.head(0, kChunkSize + 1, kChunkSize + 1, false, 0); }, kExitDevice},
        {"raw and payload differ uncompressed", [](ScriptedLink& l) { l.head(0, 2, 3, false, 0); },
         kExitDevice},
        {"another chunk's index", [](ScriptedLink& l) { l.chunk(5, {1}, 1, false); }, kExitDevice},
        {"another handle", [](ScriptedLink& l) { l.chunk(0, {1}, 1, false, 0, 8); }, kExitDevice},
        {"compressed payload that never inflates",
         [](ScriptedLink& l) {
             l.chunk(0, {1, 2, 3}, 1, true);
         },
         kExitDevice},
    };
    for (const auto& c : cases) {
        ScriptedLink l;
        DeviceSession d(l, 1000);
        l.u32(7);
        for (int i = 0; i < kMaxChunkAttempts; ++i)
            c.fault(l);
        const Failure f = pull_file(d, "\\x", dir / "x", true, 1, {}, result);
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_EQ(result.retries, uint32_t(kMaxChunkAttempts)) << c.name;
        EXPECT_FALSE(fs::exists(dir / "x")) << c.name;
        EXPECT_EQ(files_in_dir(), 1u) << c.name; // only "empty": no temporary left behind
    }

    // Failures that end the command at once.
    const Case at_once[] = {
        {"cannot open", [](ScriptedLink& l) { l.u32(client::kBadDeviceHandle); }, kExitDevice},
        {"link breaks mid-file",
         [](ScriptedLink& l) {
             l.u32(7);
             l.chunk(0, std::vector<uint8_t>(kChunkSize, 3), kChunkSize, false);
         },
         kExitConnection},
    };
    for (const auto& c : at_once) {
        ScriptedLink l;
        DeviceSession d(l, 1000);
        c.fault(l);
        const Failure f = pull_file(d, "\\x", dir / "x", true, kChunkSize + 5, {}, result);
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_FALSE(fs::exists(dir / "x")) << c.name;
        EXPECT_EQ(files_in_dir(), 1u) << c.name;
    }
}

TEST_F(Transfer, PushSendsChunksByTheRuleAndResendsRefusedOnes) {
    const auto data = pattern(kChunkSize); // a multiple of 32768: ends with an empty chunk
    {
        std::ofstream out(dir / "src", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data.data()), long(data.size()));
    }
    link.u32(9);          // OPENWRITE handle
    link.u32(kStatusNak); // chunk 0 refused once
    link.u32(kStatusAck);
    link.u32(kStatusAck); // chunk 1 (empty)
    link.packet(kAck);    // PING after CLOSEFILE
    ASSERT_FALSE(push_file(device, dir / "src", "\\dst", true, {}, result));
    EXPECT_EQ(result.chunks, 2u);
    EXPECT_EQ(result.retries, 1u);
    // OPENWRITE (4 + 4 + 5), then chunk 0 twice (random data goes raw), chunk 1, CLOSEFILE.
    const auto& w = link.written;
    size_t at = 13;
    for (int copy = 0; copy < 2; ++copy) {
        ChunkHeader h;
        ASSERT_TRUE(decode(std::span<const uint8_t>(w.data() + at, kChunkHeaderSize), h));
        EXPECT_EQ(h.code, kWriteBlock);
        EXPECT_EQ(h.index, 0u);
        EXPECT_EQ(h.flags, 0u);
        EXPECT_EQ(h.payload_length, kChunkSize);
        EXPECT_EQ(h.crc, link::crc32(data.data(), data.size()));
        at += kChunkHeaderSize + kChunkSize;
    }
    ChunkHeader last;
    ASSERT_TRUE(decode(std::span<const uint8_t>(w.data() + at, kChunkHeaderSize), last));
    EXPECT_EQ(last.index, 1u);
    EXPECT_EQ(last.raw_length, 0u);
    EXPECT_EQ(w.size(), at + kChunkHeaderSize + 8 + kPacketSize);
    EXPECT_EQ(w[at + kChunkHeaderSize], kCloseFile);
    EXPECT_EQ(w[at + kChunkHeaderSize + 8], kPing);
}

// The device moves an upload over its target when it handles CLOSEFILE, which has no reply: a push
// reports success only once a PING behind it is answered, so the next look at the device finds
// the whole file (it found an empty one on a busy machine).
TEST_F(Transfer, PushEndsOnlyWhenTheDeviceHasClosedTheFile) {
    std::ofstream(dir / "src") << "hello";
    link.u32(9);
    link.u32(kStatusAck); // the one chunk; no answer to the PING follows
    const Failure f = push_file(device, dir / "src", "\\dst", true, {}, result);
    EXPECT_EQ(f.code, kExitConnection);
    ASSERT_GE(link.written.size(), 12u);
    EXPECT_EQ(link.written[link.written.size() - 12], kCloseFile);
    EXPECT_EQ(link.written[link.written.size() - 4], kPing);
}

TEST_F(Transfer, PushGivesUpAfterTwentyRefusalsAndDeletesTheDeviceFile) {
    std::ofstream(dir / "src") << "hello";
    link.u32(9);
    for (int i = 0; i < kMaxChunkAttempts; ++i)
        link.u32(kStatusNak);
    link.u32(kStatusAck); // DELETEFILE
    const Failure f = push_file(device, dir / "src", "\\dst", true, {}, result);
    EXPECT_EQ(f.code, kExitDevice);
    const auto& w = link.written;
    // The last request is DELETEFILE of the device path.
    ASSERT_GE(w.size(), 13u);
    EXPECT_EQ(w[w.size() - 13], kDeleteFile);
    EXPECT_EQ(std::string(w.end() - 5, w.end() - 1), "\\dst");
}

// NEWFOLDER goes only to a device that said it takes a path after it: a device that follows
// the catalogue alone would read the path as commands.
TEST(DeviceFolders, NewFolderOnlyWhereTheDeviceTakesIt) {
    {
        ScriptedLink l;
        l.packet(kAck); // the PING's ACK alone: no capability record
        DeviceSession d(l, 1000);
        EXPECT_EQ(d.make_folder("\\Temp\\x").code, kExitDevice);
        const auto query = link::capability_query();
        EXPECT_EQ(l.written, std::vector<uint8_t>(query.begin(), query.end()));
    }
    {
        ScriptedLink l;
        uint8_t record[link::kCapabilityHeadSize + link::kCapabilityBodySize];
        link::encode(link::LinkCapabilities{1, link::kCapNewFolderPath}, record);
        l.replies.insert(l.replies.end(), record, record + sizeof record);
        l.packet(kAck);
        l.u32(kStatusAck); // the first NEWFOLDER
        l.u32(kStatusNak); // the second: the name is taken
        DeviceSession d(l, 1000);
        EXPECT_FALSE(d.make_folder("\\Temp\\x"));
        EXPECT_EQ(d.make_folder("\\Temp\\x").code, kExitDevice);
        // Asked once: the second folder went out without a second question.
        EXPECT_EQ(l.written[8], kNewFolder);
        EXPECT_EQ(std::count(l.written.begin(), l.written.end(), link::kCapabilities), 2);
    }
}

TEST(TransferNames, LastComponentNeverClimbs) {
    EXPECT_EQ(last_component("\\Windows\\calc.exe"), "calc.exe");
    EXPECT_EQ(last_component("dir/file"), "file");
    EXPECT_EQ(last_component("..\\.."), "");
    EXPECT_EQ(last_component("\\a\\."), "");
    EXPECT_EQ(last_component("\\a\\"), "");
}

} // namespace
} // namespace orv::cli
