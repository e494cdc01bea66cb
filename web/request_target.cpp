// Request targets (see request_target.h).
#include "web/request_target.h"

namespace orv::web {

namespace {

bool decode(std::string_view in, bool plus_is_space, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            if (i + 2 >= in.size()) return false;
            auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            const int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = char(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plus_is_space) {
            c = ' ';
        }
        if (c == '\0') return false;
        out += c;
    }
    return true;
}

} // namespace

std::optional<RequestTarget> read_request_target(std::string_view target) {
    if (target.empty() || target.size() > kMaxTarget || target.front() != '/') return std::nullopt;
    RequestTarget t;
    const size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view raw = path.substr(start, end - start);
        if (!raw.empty()) {
            std::string seg;
            if (!decode(raw, false, seg) || seg == "." || seg == ".." ||
                seg.find('/') != std::string::npos)
                return std::nullopt;
            if (t.segments.size() == kMaxSegments) return std::nullopt;
            t.segments.push_back(std::move(seg));
        }
        start = end + 1;
    }
    if (q == std::string_view::npos) return t;
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        std::string key, value;
        if (!decode(pair.substr(0, eq), true, key)) return std::nullopt;
        if (eq != std::string_view::npos && !decode(pair.substr(eq + 1), true, value))
            return std::nullopt;
        if (t.params.size() == kMaxParams && !t.params.count(key)) return std::nullopt;
        t.params[key] = std::move(value);
    }
    return t;
}

std::string bounded(std::string_view s, size_t max) {
    return std::string(s.substr(0, max));
}

} // namespace orv::web
