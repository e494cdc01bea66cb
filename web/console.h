// The web side of the console: what every request handler shares, the request handler itself
// and the HTTPS/WebSocket server around it.
//
// handle() answers one HTTP request: the page's files, the login, and the JSON API (see the
// README). A request that needs the device is posted to that device's thread; its answer comes
// back through `reply`, on whatever thread finished it; so does a login, whose password hashing
// (about 0.1 s) runs on the console's login workers so that it never holds a network thread.
// Every action that touches a device or a session is written to the audit log.
#pragma once
#include "web/audit.h"
#include "web/auth.h"
#include "web/fleet.h"
#include "web/settings.h"

#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orv::web {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Reply = std::function<void(Response)>;

// Beast's texts as the standard library's.
inline std::string_view sv(boost::beast::string_view s) {
    return {s.data(), s.size()};
}

// The largest request body: an upload goes in one request.
inline constexpr size_t kMaxBody = 64u << 20;

struct Console {
    Settings settings;
    SessionTable sessions;
    LoginThrottle throttle;
    AuditLog* audit = nullptr;
    Fleet* fleet = nullptr;
    std::string page_dir;
    std::string temp_dir; // downloads and uploads pass through files here
    // The login checks: two at a time, the rest wait their turn here and not on a network thread.
    boost::asio::thread_pool login_workers{2};

    // The user a request carries (session cookie or API token), or "".
    std::string user_of(const Request& req);
    // The users and tokens files as they are now: read again whenever one of them changed, so
    // --add-user and --add-token take effect without a restart. Any thread.
    Credentials credentials();

  private:
    std::mutex credentials_lock_;
    Credentials credentials_;
    int64_t users_stamp_ = -1, tokens_stamp_ = -1;
};

// Tells a request's work that its client went away before the answer: the browser aborted the
// request (an upload's or a download's Cancel) and closed its connection. Any thread.
class RequestAbort {
  public:
    // `f` runs once when the client goes away; at once when it has gone already.
    void on_abort(std::function<void()> f);
    void abort();
    // Whether some work wants to hear of it (the server watches the connection only then).
    bool watched() const;

  private:
    mutable std::mutex lock_;
    bool aborted_ = false;
    std::function<void()> hook_;
};

// `abort`, when given, tells the request's work that the client went away (transfers cancel
// their job at the next exchange).
void handle(Console& c, Request&& req, const std::string& remote, Reply reply,
            std::shared_ptr<RequestAbort> abort = nullptr);

// Serves until the process is stopped (SIGINT/SIGTERM). False when it cannot listen.
bool serve(Console& c, int threads, std::string& why);

} // namespace orv::web
