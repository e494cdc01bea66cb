// The audit log (see audit.h).
#include "web/audit.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <deque>
#include <fstream>

namespace orv::web {

std::string utc_now_text() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return b;
}

AuditLog::AuditLog(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "a")) {}

AuditLog::~AuditLog() {
    if (file_) std::fclose(file_);
}

void AuditLog::write(const std::string& user, const std::string& device, const std::string& action,
                     const std::string& detail) {
    nlohmann::json j = {{"at", utc_now_text()},
                        {"user", user},
                        {"device", device},
                        {"action", action},
                        {"detail", detail}};
    // Texts from outside may hold anything; replacing broken UTF-8 keeps every line readable.
    const std::string line = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard<std::mutex> hold(lock_);
    if (!file_) return;
    std::fprintf(file_, "%s\n", line.c_str());
    std::fflush(file_);
}

std::vector<std::string> AuditLog::tail(size_t n) {
    std::lock_guard<std::mutex> hold(lock_);
    std::ifstream in(path_);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
        if (lines.size() > n) lines.pop_front();
    }
    return {lines.begin(), lines.end()};
}

} // namespace orv::web
