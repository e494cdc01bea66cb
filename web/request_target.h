// The path and query of a request the console serves, read into segments and parameters.
//
// "/api/devices/d1/files?path=%5CWindows" gives the segments api, devices, d1, files and the
// parameter path = "\Windows". Percent escapes and '+' in the query are decoded; a target longer
// than kMaxTarget, with more than kMaxSegments segments or kMaxParams parameters, a segment of
// "." or "..", a bad escape or a decoded zero byte is refused whole. Pure; any thread.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::web {

inline constexpr size_t kMaxTarget = 4096;
inline constexpr size_t kMaxSegments = 16;
inline constexpr size_t kMaxParams = 16;

struct RequestTarget {
    std::vector<std::string> segments;
    std::map<std::string, std::string> params;
    std::string param(const std::string& name) const {
        const auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    }
};

std::optional<RequestTarget> read_request_target(std::string_view target);

// The text for a JSON string or an audit line: control characters shown as \uXXXX are left to
// the JSON writer; this only bounds a text from outside to `max` bytes.
std::string bounded(std::string_view s, size_t max = 512);

} // namespace orv::web
