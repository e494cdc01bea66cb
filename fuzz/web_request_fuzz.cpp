// The console's request reading on any bytes: the HTTP parser with the console's limits, then
// the request target, the session cookie, the origin rule and the login body, as a request from
// the network meets them. A target that passes has no dot segment and no zero byte, and holds
// within the segment and parameter bounds.
#include "web/auth.h"
#include "web/request_target.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>

namespace http = boost::beast::http;

namespace {

std::string_view sv(boost::beast::string_view s) {
    return {s.data(), s.size()};
}

void check_target(std::string_view target) {
    const auto t = orv::web::read_request_target(target);
    if (!t) return;
    if (t->segments.size() > orv::web::kMaxSegments || t->params.size() > orv::web::kMaxParams)
        std::abort();
    for (const std::string& s : t->segments)
        if (s.empty() || s == "." || s == ".." || s.find('\0') != std::string::npos ||
            s.find('/') != std::string::npos)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(64 * 1024);
    boost::beast::error_code ec;
    size_t used = 0;
    while (used < size && !parser.is_done()) {
        const size_t n = parser.put(boost::asio::buffer(data + used, size - used), ec);
        if (ec == http::error::need_more) break;
        if (ec || n == 0) break;
        used += n;
    }
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    check_target(whole);
    (void)orv::web::cookie_value(whole, orv::web::kSessionCookie);
    if (ec && ec != http::error::need_more) return 0;
    const auto& req = parser.get();
    check_target(sv(req.target()));
    (void)orv::web::cookie_value(sv(req[http::field::cookie]), orv::web::kSessionCookie);
    (void)orv::web::origin_allowed(sv(req[http::field::origin]), sv(req[http::field::host]), {});
    const auto body = nlohmann::json::parse(req.body(), nullptr, false);
    if (body.is_object() && body.contains("user") && body["user"].is_string())
        (void)orv::web::valid_user_name(body["user"].get<std::string>());
    (void)orv::web::parse_user_line(whole);
    return 0;
}
