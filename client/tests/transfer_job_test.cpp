// The transfer job against a device in memory: round trips in both directions on every link
// kind, the retry rules, the faults the job must survive, cancel and link loss mid-job.
#include "client/tests/fake_device.h"
#include "client/transfer_job.h"
#include "client/transfer_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace orv::client {
namespace {

namespace fs = std::filesystem;
using testing::FakeDevice;

// The generator is seeded from the argument alone, so the same `n` and `seed` give the same bytes
// on every run and a failure can be repeated. Each 32-bit draw keeps its low byte. Such data
// hardly shrinks under compression, which makes it the counterpart of `text_bytes`.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = uint8_t(rng());
    return v;
}

// Repeats one 56-byte line until `n` bytes are filled, so the data compresses well. `sizeof line -
// 1` leaves out the terminating zero: byte 55 is the line feed and byte 56 is the 't' of the next
// copy. The last line is cut wherever `n` falls.
std::vector<uint8_t> text_bytes(size_t n) {
    static const char line[] = "the quick brown fox jumps over the lazy dog 0123456789\r\n";
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(line[i % (sizeof line - 1)]);
    return v;
}

// GoogleTest builds a new fixture object for each test, so the device, the progress and the PC
// folder start fresh there. Within one test they are shared by every `run`, which lets an upload
// feed the download after it, but also means that counters, hooks and a cancel request carry over
// until the test resets them.
class TransferJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A name of this run alone: several builds of the tree may run these tests at once.
        dir_ = fs::temp_directory_path() /
               ("orv_xfer_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(std::random_device{}()));
        // Anything left under the same name would show up in `pc_listing` and fail the exact
        // comparisons, so the folder is emptied before it is made.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string pc(const std::string& name) const { return (dir_ / name).string(); }
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // job can open the file right after. An existing file is truncated first.
    void write_pc(const std::string& name, const std::vector<uint8_t>& data) const {
        std::ofstream(pc(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    // A file that cannot be opened reads as an empty vector, the same as an empty file. Tests that
    // care about absence ask `pc_exists` or `pc_listing` instead.
    std::vector<uint8_t> read_pc(const std::string& name) const {
        std::ifstream f(pc(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    bool pc_exists(const std::string& name) const { return fs::exists(pc(name)); }
    // Every name in the test's PC folder, sorted: shows what a job left behind.
    std::vector<std::string> pc_listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs one whole job over `names`, each taken as a file in the PC folder and as the same name
    // under `folder` on the device. Sizes come from the side being read, and a source that is
    // missing or is no regular file gets size 0, so the job itself has to find out and report it.
    // The job is local, so its results are returned by value and its retry count is kept in
    // `retries_`.
    std::vector<FileResult> run(Direction d, const std::vector<std::string>& names,
                                bool usb = false, const std::string& folder = "\\Temp") {
        std::vector<TransferEntry> entries;
        for (const std::string& n : names) {
            const std::string device = folder + "\\" + n;
            // `count` is asked before `operator[]` because indexing a missing name would add an
            // empty file to the device, and a download such as that of "gone.bin" would then find
            // something to open.
            const uint64_t size = d == Direction::download && device_.files.count(device)
                                      ? device_.files[device].size()
                                      : 0;
            // `fs::file_size` throws for a missing path, hence the checks before it. The empty
            // optional means the entry has no device folder of its own and goes by the job's
            // `folder`.
            entries.push_back({pc(n),
                               d == Direction::upload && pc_exists(n) && fs::is_regular_file(pc(n))
                                   ? fs::file_size(pc(n))
                                   : size,
                               std::nullopt});
        }
        TransferJob job({d, folder, usb}, entries, device_, files_, progress_);
        job.run();
        retries_ = job.chunk_retries();
        // Checked for every outcome: a job that was cancelled or lost its link must still report
        // itself as finished.
        EXPECT_TRUE(progress_.snapshot().finished);
        // No handle is ever used that the device did not give.
        for (uint32_t h : device_.used_handles)
            EXPECT_TRUE(device_.issued_handles.count(h)) << std::hex << h;
        return job.results();
    }

    // Counts requests by code since `device_` was last replaced or its `codes` cleared, over all
    // jobs in between. Requests the device refused are counted too.
    size_t count_code(uint8_t code) const {
        return size_t(std::count(device_.codes.begin(), device_.codes.end(), code));
    }

    fs::path dir_;
    // Assigning `FakeDevice{}` resets files, counters, armed faults and hooks together, so
    // anything a test needs must be set after that assignment.
    FakeDevice device_;
    StdioFiles files_;
    // Shared by the jobs of one test. A test that cancels must call `clear_cancel` before its next
    // job.
    TransferProgress progress_;
    // Chunk retries of the latest `run` only, not a sum over the test.
    uint32_t retries_ = 0;
};

// `text` picks compressible content over random bytes, so both kinds pass through the job on each
// link kind.
struct RoundTrip {
    const char* name;
    size_t size;
    bool text;
};

TEST_F(TransferJobTest, FilesRoundTripByteIdenticalOnEveryLinkKind) {
    // The sizes sit on and around the 32768-byte chunk: nothing, one byte, one below, exactly one
    // chunk, one above, then files of several chunks.
    const RoundTrip cases[] = {{"empty.bin", 0, false},    {"one.bin", 1, false},
                               {"short.txt", 32767, true}, {"exact.bin", 32768, false},
                               {"over.txt", 32769, true},  {"random.bin", 200000, false},
                               {"text.txt", 300000, true}};
    for (bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "usb" : "tcp");
        // A new device per link kind starts the counters at zero and drops the files of the pass
        // before, so the second pass cannot succeed on old copies.
        device_ = FakeDevice{};
        std::vector<std::string> names;
        uint64_t total = 0;
        for (const RoundTrip& c : cases) {
            write_pc(c.name, c.text ? text_bytes(c.size) : random_bytes(c.size, uint32_t(c.size)));
            names.push_back(c.name);
            total += c.size;
        }
        for (const FileResult& r : run(Direction::upload, names, usb))
            EXPECT_EQ(r.outcome, FileOutcome::done) << r.path;
        size_t chunks = 0;
        for (const RoundTrip& c : cases) {
            EXPECT_EQ(device_.files["\\Temp\\" + std::string(c.name)], read_pc(c.name)) << c.name;
            // A file ends with a chunk shorter than 32768 bytes, possibly an empty one, so an
            // exact multiple costs one more request. 32767 bytes give 0 + 1 = 1, 32768 give 1 + 1
            // = 2, 200000 give 6 + 1 = 7 and the empty file gives 1. The seven files add up to 24.
            chunks += c.size / 32768 + 1;
            // Removed once compared, so that the download below has to make the file again.
            fs::remove(pc(c.name));
        }
        EXPECT_EQ(count_code(link::kWriteBlock), chunks);
        // Progress counts file bytes, not the compressed bytes sent: 598305 for these files over
        // either link.
        EXPECT_EQ(progress_.snapshot().bytes_done, total);
        if (usb)
            EXPECT_EQ(device_.compressed_writes, 0u);
        else
            EXPECT_GT(device_.compressed_writes, 0u);

        for (const FileResult& r : run(Direction::download, names, usb))
            EXPECT_EQ(r.outcome, FileOutcome::done) << r.path;
        for (const RoundTrip& c : cases)
            EXPECT_EQ(read_pc(c.name), device_.files["\\Temp\\" + std::string(c.name)]) << c.name;
        // Compression is asked for over TCP and not over USB, in this direction as in the upload.
        EXPECT_EQ(device_.compressed_reads_asked != 0, !usb);
        // The same `progress_` served the upload, so an equal total here shows that the count
        // starts again with each job.
        EXPECT_EQ(progress_.snapshot().bytes_done, total);
    }
}

TEST_F(TransferJobTest, DamagedChunksAreRetriedAndTheResultIsIdentical) {
    const auto data = text_bytes(100000);
    write_pc("a.txt", data);
    // Three refused writes and one missing acknowledgement cost one retry each, hence the 4 below.
    // The four chunks of this file still arrive whole.
    device_.nak_writes = 3;
    device_.silent_acks = 1;
    EXPECT_EQ(run(Direction::upload, {"a.txt"})[0].outcome, FileOutcome::done);
    EXPECT_EQ(device_.files["\\Temp\\a.txt"], data);
    EXPECT_EQ(retries_, 4u);

    fs::remove(pc("a.txt"));
    // Five kinds of damage are armed at once: 2 + 2 + 1 + 1 + 1 = 7 retries. The count belongs to
    // this job alone, otherwise it would be 11 with the upload's four.
    device_.corrupt_reads = 2;
    device_.bad_streams = 2;
    device_.hostile_lengths = 1;
    device_.wrong_raw = 1;
    device_.stale_replies = 1;
    EXPECT_EQ(run(Direction::download, {"a.txt"})[0].outcome, FileOutcome::done);
    EXPECT_EQ(read_pc("a.txt"), data);
    EXPECT_EQ(retries_, 7u);
}

TEST_F(TransferJobTest, AChunkThatKeepsFailingAbandonsOnlyItsFile) {
    write_pc("a.bin", random_bytes(70000, 1));
    write_pc("b.bin", random_bytes(5000, 2));
    // Exactly as many refusals as the limit: they are used up when "a.bin" is given up, so "b.bin"
    // meets a healthy device and must succeed.
    device_.nak_writes = int(kMaxChunkFailures);
    auto results = run(Direction::upload, {"a.bin", "b.bin"});
    EXPECT_EQ(results[0].outcome, FileOutcome::failed_checks);
    EXPECT_EQ(results[1].outcome, FileOutcome::done);
    EXPECT_FALSE(device_.files.count("\\Temp\\a.bin")) << "the partial device file is deleted";
    EXPECT_EQ(device_.files["\\Temp\\b.bin"], read_pc("b.bin"));

    // Downloads are bounded the same way, whatever the damage: never a spin.
    for (int FakeDevice::*fault : {&FakeDevice::corrupt_reads, &FakeDevice::bad_streams,
                                   &FakeDevice::wrong_raw, &FakeDevice::hostile_lengths}) {
        // The failed upload deleted the device's copy, so it is put back for each pass. The PC
        // files go as well, so that their absence or content afterwards is the work of this
        // download.
        device_.files["\\Temp\\a.bin"] = random_bytes(70000, 3);
        fs::remove(pc("a.bin"));
        fs::remove(pc("b.bin"));
        // `fault` is a pointer to member, so each pass arms one counter and leaves the other three
        // at zero, where the previous passes ran them down.
        device_.*fault = int(kMaxChunkFailures);
        results = run(Direction::download, {"a.bin", "b.bin"});
        EXPECT_EQ(results[0].outcome, FileOutcome::failed_checks);
        EXPECT_EQ(results[1].outcome, FileOutcome::done);
        EXPECT_FALSE(pc_exists("a.bin")) << "the partial PC file is removed";
        EXPECT_EQ(read_pc("b.bin"), device_.files["\\Temp\\b.bin"]);
    }
    // `results` holds the last pass. Files that are done get no line, and each line ends with CR
    // LF.
    EXPECT_EQ(failure_summary(results), "a.bin: the data kept arriving damaged\r\n");
}

TEST_F(TransferJobTest, ADownloadThatDoesNotEndWholeLeavesTheExistingPcFileAsItWas) {
    // Whatever ends a download early, a PC file that was there keeps every byte and nothing else
    // is left in its folder; a file that was not there is not made.
    const std::vector<uint8_t> old = {'k', 'e', 'e', 'p'};
    // `arm` is a function and not a value because the device is replaced before each use, which
    // would wipe a fault set earlier.
    struct Fault {
        const char* name;
        std::function<void()> arm;
        FileOutcome outcome;
    } faults[] = {
        {"every chunk damaged", [&] { device_.corrupt_reads = 1000; }, FileOutcome::failed_checks},
        {"hostile lengths", [&] { device_.hostile_lengths = 1000; }, FileOutcome::failed_checks},
        {"cancel mid-file",
         [&] {
             // The hook captures `chunks` by value and is `mutable`, because this local is gone by
             // the time the hook runs. Each call of `arm` therefore starts counting from zero. The
             // cancel comes with the third of the file's seven chunks, well before its end.
             int chunks = 0;
             device_.before_request = [&, chunks](uint8_t code) mutable {
                 if (code == link::kReadBlock && ++chunks == 3) progress_.request_cancel();
             };
         },
         FileOutcome::cancelled},
        {"link lost mid-file", [&] { device_.break_after = 4; }, FileOutcome::link_lost},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        device_ = FakeDevice{};
        // The cancel case leaves its request set in `progress_`, and the next job would be stopped
        // by it.
        progress_.clear_cancel();
        device_.files["\\Temp\\victim.txt"] = random_bytes(200000, 11);
        device_.files["\\Temp\\new.txt"] = random_bytes(200000, 12);
        write_pc("victim.txt", old);
        f.arm();
        EXPECT_EQ(run(Direction::download, {"victim.txt"})[0].outcome, f.outcome);
        EXPECT_EQ(read_pc("victim.txt"), old);
        // The listing must match exactly, so a temporary file left by the job would fail here even
        // though the target is intact.
        EXPECT_EQ(pc_listing(), std::vector<std::string>{"victim.txt"});

        // Armed again from a new device, since the first download has used up part of the fault's
        // count.
        device_ = FakeDevice{};
        progress_.clear_cancel();
        device_.files["\\Temp\\new.txt"] = random_bytes(200000, 12);
        f.arm();
        EXPECT_EQ(run(Direction::download, {"new.txt"})[0].outcome, f.outcome);
        // "victim.txt" is still there from the first half; "new.txt" must not appear, not even
        // empty.
        EXPECT_EQ(pc_listing(), std::vector<std::string>{"victim.txt"});
    }
}

TEST_F(TransferJobTest, ADownloadReplacesAnExistingPcFileOnlyOnceItIsWhole) {
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    write_pc("a.bin", old);
    device_.files["\\Temp\\a.bin"] = random_bytes(5 * kTransferChunk, 13);
    int chunks = 0;
    bool old_while_running = true;
    device_.before_request = [&](uint8_t code) {
        // The hook runs before each request is served. The first read request is passed over, and
        // from the second on the job already holds data that it could have written to the target.
        // `&=` makes a single mismatch stick until the check after the job.
        if (code == link::kReadBlock && ++chunks > 1) old_while_running &= read_pc("a.bin") == old;
    };
    EXPECT_EQ(run(Direction::download, {"a.bin"})[0].outcome, FileOutcome::done);
    EXPECT_TRUE(old_while_running) << "the target was changed before the file was whole";
    EXPECT_EQ(read_pc("a.bin"), device_.files["\\Temp\\a.bin"]);
    EXPECT_EQ(pc_listing(), std::vector<std::string>{"a.bin"});

    // A target that cannot be replaced (a folder of that name) is reported and stays.
    fs::create_directories(pc("dir.bin"));
    device_.files["\\Temp\\dir.bin"] = {1, 2, 3};
    // The hook is still installed during this job and changes `old_while_running`, which no longer
    // matters because the flag was checked above.
    EXPECT_EQ(run(Direction::download, {"dir.bin"})[0].outcome, FileOutcome::target_unwritable);
    EXPECT_TRUE(fs::is_directory(pc("dir.bin")));
    // The whole file had arrived before the replacement failed, so this also shows that the job
    // cleared away its own copy.
    EXPECT_EQ(pc_listing(), (std::vector<std::string>{"a.bin", "dir.bin"}));
}

TEST_F(TransferJobTest, RefusedNamesAreReportedAndTouchNeitherTheDeviceNorThePc) {
    device_.files["\\Temp\\ok.bin"] = random_bytes(100, 14);
    // The trailing `true` marks an entry whose name was refused before the job was made. A good
    // entry stands between two such ones to show that a refusal ends neither the job nor the files
    // after it.
    std::vector<TransferEntry> entries = {
        {"\\Temp\\..\\..\\victim.txt", 0, std::nullopt, true},
        {pc("ok.bin"), 100, std::nullopt},
        {"\\Temp\\tree\\hide\rme", 0, std::string("\\Temp\\tree"), true},
    };
    TransferJob job({Direction::download, "\\Temp", false}, entries, device_, files_, progress_);
    job.run();
    ASSERT_EQ(job.results().size(), 3u);
    EXPECT_EQ(job.results()[0].outcome, FileOutcome::name_refused);
    EXPECT_EQ(job.results()[1].outcome, FileOutcome::done);
    EXPECT_EQ(job.results()[2].outcome, FileOutcome::name_refused);
    EXPECT_EQ(count_code(link::kOpenRead), 1u) << "a refused name is never asked for";
    EXPECT_EQ(pc_listing(), std::vector<std::string>{"ok.bin"});
    // Refused entries are listed by their full device path, with the carriage return written as
    // `<0D>` so that it cannot break the line in the message.
    EXPECT_EQ(failure_summary(job.results()),
              "\\Temp\\..\\..\\victim.txt: refused: the device's name cannot be a file or "
              "folder name on the PC\r\n\\Temp\\tree\\hide<0D>me: refused: the device's name "
              "cannot be a file or folder name on the PC\r\n");
}

TEST_F(TransferJobTest, RefusedOpensAndUnreadableSourcesAreSkippedAndReported) {
    // Upload: a missing file and a folder are never opened on the device (its copies stay);
    // a refused device open uses no handle and deletes nothing.
    fs::create_directories(pc("folder"));
    write_pc("locked.bin", random_bytes(10, 4));
    write_pc("ok.bin", random_bytes(10, 5));
    device_.files["\\Temp\\missing.bin"] = {1, 2, 3};
    device_.files["\\Temp\\locked.bin"] = {4, 5};
    device_.refuse_open = {"\\Temp\\locked.bin"};
    auto results = run(Direction::upload, {"missing.bin", "folder", "locked.bin", "ok.bin"});
    EXPECT_EQ(results[0].outcome, FileOutcome::source_unreadable);
    EXPECT_EQ(results[1].outcome, FileOutcome::source_unreadable);
    EXPECT_EQ(results[2].outcome, FileOutcome::device_refused);
    EXPECT_EQ(results[3].outcome, FileOutcome::done);
    // Refused opens count too: one for "locked.bin" and one for "ok.bin". The missing file and the
    // folder fail on the PC before any request goes out.
    EXPECT_EQ(count_code(link::kOpenWrite), 2u);
    EXPECT_EQ(count_code(link::kDeleteFile), 0u);
    EXPECT_EQ(device_.files["\\Temp\\missing.bin"], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(device_.files["\\Temp\\locked.bin"], (std::vector<uint8_t>{4, 5}));

    // Download: a file the device cannot open creates no PC file; an existing PC file is kept.
    write_pc("locked.bin", {9});
    // `refuse_open` is still in force for "locked.bin", while "gone.bin" is simply not on the
    // device. Both must end with the same outcome. "ok.bin" is there from the upload above.
    results = run(Direction::download, {"gone.bin", "locked.bin", "ok.bin"});
    EXPECT_EQ(results[0].outcome, FileOutcome::device_refused);
    EXPECT_EQ(results[1].outcome, FileOutcome::device_refused);
    EXPECT_EQ(results[2].outcome, FileOutcome::done);
    EXPECT_FALSE(pc_exists("gone.bin"));
    EXPECT_EQ(read_pc("locked.bin"), std::vector<uint8_t>{9});
    EXPECT_EQ(failure_summary(results),
              "gone.bin: the device could not open the file\r\nlocked.bin: the device could not "
              "open the file\r\n");
}

// PC files whose reads at one offset fail a given number of times (a file on a share that drops).
class FlakyFiles final : public LocalFiles {
  public:
    // `files` is held by reference and must outlive this object, as this object must outlive the
    // readers it hands out.
    FlakyFiles(LocalFiles& files, uint64_t offset, int failures)
        : files_(files), offset_(offset), failures_(failures) {}
    // A null reader is passed on as it is, so a file that cannot be opened looks the same to the
    // job as without the wrapper.
    std::unique_ptr<LocalReader> open_read(const std::string& path) override {
        auto inner = files_.open_read(path);
        if (!inner) return nullptr;
        return std::make_unique<Reader>(std::move(inner), *this);
    }
    std::unique_ptr<LocalWriter> create(const std::string& path) override {
        return files_.create(path);
    }

  private:
    struct Reader final : LocalReader {
        Reader(std::unique_ptr<LocalReader> r, FlakyFiles& o) : inner(std::move(r)), owner(o) {}
        uint64_t size() const override { return inner->size(); }
        bool read_at(uint64_t offset, std::span<uint8_t> out) override {
            // Only a read starting exactly at `offset_` fails. The count lives in the owner, so it
            // goes down across all readers and opening the file again does not restore it.
            if (offset == owner.offset_ && owner.failures_ > 0) {
                --owner.failures_;
                return false;
            }
            return inner->read_at(offset, out);
        }
        std::unique_ptr<LocalReader> inner;
        FlakyFiles& owner;
    };
    LocalFiles& files_;
    uint64_t offset_;
    int failures_;
};

TEST_F(TransferJobTest, ASourceReadFailingMidFileIsTriedAgainThenReported) {
    // The next chunk is read ahead while the device takes the current one; a failed read there
    // is tried again in its turn, so a passing fault costs nothing and a lasting one is reported
    // for its own file, with the device's partial copy deleted.
    const auto data = random_bytes(5 * kTransferChunk + 100, 9);
    write_pc("a.bin", data);
    write_pc("b.bin", random_bytes(1000, 10));
    // The file has six chunks and the fault sits at the start of chunk 2. With one failure the
    // read ahead fails and the second try, in the chunk's own turn, succeeds. With two, both tries
    // fail and the file is given up.
    for (const int failures : {1, 2}) {
        device_ = FakeDevice{};
        FlakyFiles flaky(files_, 2 * kTransferChunk, failures);
        std::vector<TransferEntry> entries = {{pc("a.bin"), data.size(), std::nullopt},
                                              {pc("b.bin"), 1000, std::nullopt}};
        // Built by hand because `run` passes `files_`, and this job has to read through `flaky`.
        TransferJob job({Direction::upload, "\\Temp", false}, entries, device_, flaky, progress_);
        job.run();
        if (failures == 1) {
            EXPECT_EQ(job.results()[0].outcome, FileOutcome::done);
            EXPECT_EQ(device_.files["\\Temp\\a.bin"], data);
        } else {
            EXPECT_EQ(job.results()[0].outcome, FileOutcome::source_unreadable);
            EXPECT_FALSE(device_.files.count("\\Temp\\a.bin"));
            EXPECT_EQ(count_code(link::kWriteBlock), 3u) << "chunks 0, 1 and then b.bin's";
        }
        EXPECT_EQ(job.results()[1].outcome, FileOutcome::done);
        EXPECT_EQ(device_.files["\\Temp\\b.bin"], read_pc("b.bin"));
    }
}

TEST_F(TransferJobTest, ABrokenLinkEndsTheJobAtOnceWithNoPartialFile) {
    device_.files["\\Temp\\a.bin"] = random_bytes(200000, 6);
    device_.files["\\Temp\\b.bin"] = random_bytes(10, 7);
    device_.break_after = 4; // open, three chunks, then the link is gone
    auto results = run(Direction::download, {"a.bin", "b.bin"});
    EXPECT_EQ(results[0].outcome, FileOutcome::link_lost);
    EXPECT_EQ(results[1].outcome, FileOutcome::not_started);
    EXPECT_FALSE(pc_exists("a.bin"));
    EXPECT_FALSE(pc_exists("b.bin"));
    // One open and three reads: after the loss the job sends nothing more, neither a close nor an
    // open for "b.bin".
    EXPECT_EQ(device_.codes.size(), 4u);

    device_ = FakeDevice{};
    write_pc("a.bin", random_bytes(200000, 8));
    device_.break_after = 3;
    results = run(Direction::upload, {"a.bin"});
    EXPECT_EQ(results[0].outcome, FileOutcome::link_lost);
    // One open and two chunks. No delete request follows for the partial device copy, since there
    // is no link left to carry it.
    EXPECT_EQ(device_.codes.size(), 3u);
}

TEST_F(TransferJobTest, CancelDuringTheSecondOfThreeFilesInBothDirections) {
    const std::vector<std::string> names = {"one.bin", "two.bin", "three.bin"};
    for (const std::string& n : names)
        write_pc(n, random_bytes(100000, uint32_t(n.size())));
    int opens = 0;
    int chunks_of_second = 0;
    // The hook captures both counters by reference and stays installed for both directions. Each
    // open starts the chunk count again, and `opens == 2` is tested before the increment, so only
    // chunks of the second file are counted. The cancel then arrives with the second of its four
    // chunks.
    device_.before_request = [&](uint8_t code) {
        if (code == link::kOpenWrite || code == link::kOpenRead) ++opens, chunks_of_second = 0;
        if ((code == link::kWriteBlock || code == link::kReadBlock) && opens == 2 &&
            ++chunks_of_second == 2)
            progress_.request_cancel();
    };
    auto results = run(Direction::upload, names);
    EXPECT_EQ(results[0].outcome, FileOutcome::done);
    EXPECT_EQ(results[1].outcome, FileOutcome::cancelled);
    EXPECT_EQ(results[2].outcome, FileOutcome::not_started);
    // The user stopped them: nothing to warn about. A lost link still lists both.
    EXPECT_EQ(failure_summary(results, true), "");
    // Without the second argument the cancelled file and the one never begun are both listed.
    EXPECT_EQ(failure_summary(results), "two.bin: cancelled\r\nthree.bin: not copied\r\n");
    EXPECT_EQ(device_.files["\\Temp\\one.bin"], read_pc("one.bin"));
    EXPECT_FALSE(device_.files.count("\\Temp\\two.bin"));
    EXPECT_FALSE(device_.files.count("\\Temp\\three.bin"));
    EXPECT_EQ(opens, 2);

    // The cancelled upload left only "one.bin" on the device, so all three are placed there
    // directly, and the PC copies are removed so that the download has to create them.
    for (const std::string& n : names) {
        device_.files["\\Temp\\" + n] = read_pc(n);
        fs::remove(pc(n));
    }
    progress_.clear_cancel();
    // The hook sees this reset through its reference, so the download is cancelled at the same
    // point as the upload.
    opens = 0;
    results = run(Direction::download, names);
    EXPECT_EQ(results[0].outcome, FileOutcome::done);
    EXPECT_EQ(results[1].outcome, FileOutcome::cancelled);
    EXPECT_EQ(read_pc("one.bin"), device_.files["\\Temp\\one.bin"]);
    EXPECT_FALSE(pc_exists("two.bin"));
    EXPECT_FALSE(pc_exists("three.bin"));
    // The third file was not even opened on the device.
    EXPECT_EQ(opens, 2);
}

TEST_F(TransferJobTest, ManyFilesLongPcPathsAndOverlongDevicePaths) {
    std::vector<std::string> names;
    const std::string long_tail(150, 'x'); // longer than the old 128-byte path field
    // File `i` holds `i` bytes, so the set runs from an empty file to 299 bytes. The long name
    // makes a device path of 162 characters, within the 255 allowed.
    for (int i = 0; i < 300; ++i) {
        names.push_back("f" + std::to_string(i) + (i == 7 ? long_tail : "") + ".txt");
        write_pc(names.back(), text_bytes(size_t(i)));
    }
    auto results = run(Direction::upload, names);
    ASSERT_EQ(results.size(), 300u);
    for (const FileResult& r : results)
        EXPECT_EQ(r.outcome, FileOutcome::done);
    EXPECT_EQ(device_.files["\\Temp\\" + names[7]], read_pc(names[7]));

    // A device path past 255 characters is refused before anything is sent.
    device_.codes.clear();
    // The folder has 251 characters and "\f1.txt" adds 7, which makes 258, past the limit of 255.
    const std::string folder = "\\" + std::string(250, 'd');
    results = run(Direction::upload, {"f1.txt"}, false, folder);
    EXPECT_EQ(results[0].outcome, FileOutcome::path_too_long);
    EXPECT_TRUE(device_.codes.empty());
}

TEST_F(TransferJobTest, EntriesOfAFolderTreeGoToTheirOwnDeviceFolders) {
    write_pc("a.txt", text_bytes(100));
    write_pc("b.bin", random_bytes(40000, 3));
    // An entry's own device folder takes the place of the job's "\Temp". An empty string is not
    // the same as no value: it means the root, so the second file becomes "\b.bin".
    std::vector<TransferEntry> up = {{pc("a.txt"), 100, std::string("\\Temp\\tree\\sub")},
                                     {pc("b.bin"), 40000, std::string("")}};
    TransferJob job({Direction::upload, "\\Temp", false}, up, device_, files_, progress_);
    job.run();
    for (const FileResult& r : job.results())
        EXPECT_EQ(r.outcome, FileOutcome::done) << r.path;
    EXPECT_EQ(device_.files["\\Temp\\tree\\sub\\a.txt"], read_pc("a.txt"));
    EXPECT_EQ(device_.files["\\b.bin"], read_pc("b.bin"));

    // The download goes to a folder of its own, so the original "a.txt" stays in place to be
    // compared with the copy.
    fs::create_directories(dir_ / "back");
    std::vector<TransferEntry> down = {
        {(dir_ / "back" / "a.txt").string(), 100, std::string("\\Temp\\tree\\sub")}};
    TransferJob back({Direction::download, "\\Temp", false}, down, device_, files_, progress_);
    back.run();
    EXPECT_EQ(back.results()[0].outcome, FileOutcome::done);
    EXPECT_EQ(read_pc("back/a.txt"), read_pc("a.txt"));
}

} // namespace
} // namespace orv::client
