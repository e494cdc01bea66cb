// push and pull over the client core's transfer job (see transfer.h).
#include "cli/transfer.h"

#include "client/stream_channel.h"
#include "client/transfer_job.h"
#include "client/transfer_plan.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace orv::cli {
namespace {

namespace fs = std::filesystem;

// Why the job's channel gave the link up: a silent device or a broken link.
Failure lost_link(const client::StreamChannel& channel, const std::string& what) {
    if (channel.lost_reason() == Io::timeout)
        return fail(kExitTimeout, "the device did not answer in time (" + what + ")");
    return fail(kExitConnection, "the link to the device broke (" + what + ")");
}

std::string folder_of(const std::string& remote) {
    const size_t cut = remote.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : remote.substr(0, cut);
}

// Runs a one-file job to its end, reporting progress after each exchange.
client::FileOutcome run_job(client::TransferJob& job, const client::TransferProgress& progress,
                            const Progress& report, TransferResult& result) {
    while (job.step()) {
        if (!report) continue;
        const client::ProgressSnapshot s = progress.snapshot();
        report(s.bytes_done, s.total_bytes);
    }
    const client::ProgressSnapshot s = progress.snapshot();
    result.bytes = s.bytes_done;
    result.chunks = s.chunk_index;
    result.retries = job.chunk_retries();
    return job.results().empty() ? client::FileOutcome::not_started : job.results()[0].outcome;
}

// The failure a file's outcome stands for (empty when it was moved).
Failure outcome_failure(client::FileOutcome o, const client::StreamChannel& channel, bool upload,
                        const std::string& local, const std::string& remote) {
    const char* verb = upload ? "push" : "pull";
    switch (o) {
    case client::FileOutcome::done:
        return {};
    case client::FileOutcome::source_unreadable:
        return fail(kExitLocal, "cannot read " + local);
    case client::FileOutcome::target_unwritable:
        return fail(kExitLocal, "cannot write " + local);
    case client::FileOutcome::name_refused: // only entries planned from a listing are refused
        return fail(kExitLocal, "the name cannot be used on the PC: " + remote);
    case client::FileOutcome::device_refused:
        return fail(kExitDevice,
                    (upload ? "the device cannot create " : "the device cannot open ") + remote);
    case client::FileOutcome::path_too_long:
        return fail(kExitUsage, "the device path is too long or names no file: " + remote);
    case client::FileOutcome::failed_checks:
        return fail(kExitDevice, upload ? "the device refused a chunk of " + remote + " " +
                                              std::to_string(kMaxChunkAttempts) + " times"
                                        : "a chunk of " + remote + " failed its check " +
                                              std::to_string(kMaxChunkAttempts) + " times");
    case client::FileOutcome::link_lost:
    case client::FileOutcome::cancelled:
    case client::FileOutcome::not_started:
        break;
    }
    return lost_link(channel, verb);
}

} // namespace

std::string last_component(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name == "." || name == "..") return {};
    return name;
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    temp_ = target_.parent_path() /
            ("." + target_.filename().string() + ".orv-" + std::to_string(stamp % 1000000007) +
             "-" + std::to_string(counter++));
}

AtomicFile::~AtomicFile() {
    if (!committed_) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

Failure AtomicFile::commit() {
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) return fail(kExitLocal, "cannot write " + target_.string() + ": " + ec.message());
    committed_ = true;
    return {};
}

Failure push_file(DeviceSession& d, const fs::path& local, const std::string& remote, bool compress,
                  const Progress& progress, TransferResult& result) {
    std::error_code ec;
    if (!fs::is_regular_file(local, ec)) return fail(kExitLocal, "not a file: " + local.string());
    std::string ansi;
    if (auto f = device_path(remote, ansi)) return f;
    const std::string name = last_component(ansi);
    if (name.empty()) return fail(kExitUsage, "cannot tell a file name from " + remote);

    client::StreamChannel channel(d.link(), d.timeout_ms());
    client::StdioFiles files;
    client::TransferProgress shown;
    // Raw payloads (as on USB) when compression is off.
    client::TransferJob job({client::Direction::upload, folder_of(ansi), !compress},
                            {{local.string(), 0}}, channel, files, shown);
    job.set_device_names({name});
    const client::FileOutcome o = run_job(job, shown, progress, result);
    if (auto f = outcome_failure(o, channel, true, local.string(), remote)) return f;
    // CLOSEFILE has no reply, and only then does the device move the upload over its target:
    // the PING's answer says it has, so whatever looks at the device next finds the whole file.
    return d.ping();
}

Failure pull_file(DeviceSession& d, const std::string& remote, const fs::path& local, bool compress,
                  uint64_t size, const Progress& progress, TransferResult& result) {
    std::string ansi;
    if (auto f = device_path(remote, ansi)) return f;
    const std::string name = last_component(ansi);
    if (name.empty()) return fail(kExitUsage, "cannot tell a file name from " + remote);

    AtomicFile target(local);
    client::StreamChannel channel(d.link(), d.timeout_ms());
    client::StdioFiles files;
    client::TransferProgress shown;
    client::TransferJob job({client::Direction::download, folder_of(ansi), !compress},
                            {{target.temp().string(), size}}, channel, files, shown);
    job.set_device_names({name});
    const client::FileOutcome o = run_job(job, shown, progress, result);
    if (auto f = outcome_failure(o, channel, false, local.string(), remote)) return f;
    return target.commit();
}

} // namespace orv::cli
