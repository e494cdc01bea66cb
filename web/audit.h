// The audit log: one JSON object a line, appended and flushed at once, for every action a user
// takes (who, when in UTC, which device, what, and a detail such as a path).
// Threads: any thread; one lock orders the lines.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace orv::web {

class AuditLog {
  public:
    explicit AuditLog(const std::string& path);
    ~AuditLog();
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;
    bool ok() const { return file_ != nullptr; }
    void write(const std::string& user, const std::string& device, const std::string& action,
               const std::string& detail = "");
    // The last `n` lines, oldest first.
    std::vector<std::string> tail(size_t n);

  private:
    std::mutex lock_;
    std::string path_;
    std::FILE* file_ = nullptr;
};

// "2027-01-02T04:30:00Z".
std::string utc_now_text();

} // namespace orv::web
