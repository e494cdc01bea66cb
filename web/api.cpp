// The console's HTTP requests: page files, login and logout, and the JSON API (see console.h).
#include "web/client_message.h"
#include "web/console.h"
#include "web/request_target.h"

#include "client/transfer_job.h"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

#include <strings.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace orv::web {

using nlohmann::json;

namespace {

Response make(const Request& req, http::status st, std::string body, const char* type) {
    Response r{st, req.version()};
    r.set(http::field::content_type, type);
    r.set(http::field::cache_control, "no-store");
    r.set("X-Content-Type-Options", "nosniff");
    r.keep_alive(req.keep_alive());
    r.body() = std::move(body);
    r.prepare_payload();
    return r;
}

Response json_reply(const Request& req, http::status st, const json& j) {
    return make(req, st, j.dump(-1, ' ', false, json::error_handler_t::replace),
                "application/json");
}

Response error_reply(const Request& req, http::status st, const std::string& text) {
    return json_reply(req, st, {{"error", text}});
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void serve_page(Console& c, const Request& req, const std::string& name, Reply& reply) {
    struct PageFile {
        const char* name;
        const char* type;
    };
    static const PageFile files[] = {{"index.html", "text/html; charset=utf-8"},
                                     {"app.js", "text/javascript; charset=utf-8"},
                                     {"style.css", "text/css; charset=utf-8"}};
    for (const PageFile& f : files) {
        if (name != f.name) continue;
        Response r = make(req, http::status::ok, read_file(c.page_dir + "/" + f.name), f.type);
        r.set("Content-Security-Policy",
              "default-src 'self'; img-src 'self' blob: data:; connect-src 'self'");
        r.set("X-Frame-Options", "DENY");
        return reply(std::move(r));
    }
    reply(error_reply(req, http::status::not_found, "no such page"));
}

json status_json(const DeviceStatus& s) {
    return {{"id", s.id},
            {"name", s.name},
            {"reached", s.reached},
            {"state", state_text(s.state)},
            {"reason", s.reason},
            {"width", s.width},
            {"height", s.height},
            {"bpp", s.bpp},
            {"frames", s.frames},
            {"frame_bytes", s.frame_bytes},
            {"sent_bytes", s.sent_bytes}};
}

// The growing delay's refusal, or nothing when this name and address may try now.
std::optional<Response> throttled(Console& c, const Request& req, const std::string& by_name,
                                  const std::string& by_addr) {
    const auto now = LoginThrottle::Clock::now();
    const auto wait =
        std::max(c.throttle.wait_for(by_name, now), c.throttle.wait_for(by_addr, now));
    if (wait.count() <= 0) return std::nullopt;
    Response r = json_reply(
        req, http::status::too_many_requests,
        {{"error", "too many failed logins; try again later"}, {"retry_after_ms", wait.count()}});
    r.set(http::field::retry_after, std::to_string((wait.count() + 999) / 1000));
    return r;
}

void login(Console& c, const Request& req, const std::string& remote, Reply& reply) {
    const json body = json::parse(req.body(), nullptr, false);
    if (!body.is_object() || !body.contains("user") || !body["user"].is_string() ||
        !body.contains("password") || !body["password"].is_string())
        return reply(error_reply(req, http::status::bad_request, "user and password, please"));
    const std::string user = body["user"].get<std::string>();
    const std::string password = body["password"].get<std::string>();
    const std::string by_name = "user:" + bounded(user, kMaxNameLength + 1),
                      by_addr = "addr:" + remote;
    if (auto refused = throttled(c, req, by_name, by_addr)) return reply(std::move(*refused));
    // The hash runs on a login worker. The delay is asked again there: attempts that queued up
    // behind a failure wait for it as if they had come after it.
    auto rq = std::make_shared<Request>(req);
    boost::asio::post(c.login_workers, [&c, rq, user, password, by_name, by_addr, remote, reply]() {
        const Request& asked = *rq;
        if (auto refused = throttled(c, asked, by_name, by_addr)) return reply(std::move(*refused));
        const auto who = c.credentials().check_login(user, password);
        const auto now = LoginThrottle::Clock::now();
        if (!who) {
            c.throttle.failed(by_name, now);
            c.throttle.failed(by_addr, now);
            c.audit->write(bounded(user, kMaxNameLength), "", "login refused", remote);
            return reply(
                error_reply(asked, http::status::unauthorized, "wrong user name or password"));
        }
        c.throttle.succeeded(by_name);
        c.throttle.succeeded(by_addr);
        const std::string token = c.sessions.open(*who, now);
        c.audit->write(*who, "", "login", remote);
        Response r = json_reply(asked, http::status::ok, {{"user", *who}});
        r.set(http::field::set_cookie, session_cookie(token));
        reply(std::move(r));
    });
}

// Splits a device path "\a\b\c.txt" into "\a\b" and "c.txt".
bool split_device_path(const std::string& path, std::string& folder, std::string& leaf) {
    const size_t at = path.find_last_of('\\');
    folder = at == std::string::npos ? std::string() : path.substr(0, at);
    leaf = at == std::string::npos ? path : path.substr(at + 1);
    return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos &&
           path.size() < link::kMaxPathText;
}

const char* outcome_text(client::FileOutcome o) {
    using O = client::FileOutcome;
    switch (o) {
    case O::done:
        return "done";
    case O::device_refused:
        return "the device could not open the file";
    case O::failed_checks:
        return "the chunks kept failing their checks";
    case O::link_lost:
        return "the link dropped";
    case O::cancelled:
    case O::not_started:
        return "the transfer was cancelled";
    case O::path_too_long:
        return "the path is too long";
    default:
        return "the transfer failed";
    }
}

// A transfer through a temporary folder of its own: the job's PC side is a file named as the
// device file, so the job's own naming gives the device path.
struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const std::string& base) {
        path = std::filesystem::path(base) / random_hex(8);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void transfer(Console& c, Device& d, const Request& req, const RequestTarget& t,
              const std::string& user, Reply reply, const std::shared_ptr<RequestAbort>& abort) {
    std::string folder, leaf;
    const std::string path = t.param("path");
    if (!split_device_path(path, folder, leaf))
        return reply(error_reply(req, http::status::bad_request, "give a device file path"));
    const bool upload = req.method() == http::verb::put;
    auto body = std::make_shared<std::string>(upload ? req.body() : std::string());
    auto request = std::make_shared<Request>(req);
    c.audit->write(user, d.status().name, upload ? "upload" : "download", path);
    // The browser's Cancel closes the request: the job stops at its next exchange and removes
    // the device's partial copy, as the explorer's Cancel does.
    auto progress = std::make_shared<client::TransferProgress>();
    if (abort) abort->on_abort([progress] { progress->request_cancel(); });
    const std::string device_name = d.status().name;
    d.post([&c, request, body, folder, leaf, upload, reply, progress, user, device_name,
            path](DeviceSession* s) {
        const Request& rq = *request;
        if (!s) return reply(error_reply(rq, http::status::service_unavailable, "not connected"));
        TempFolder temp(c.temp_dir);
        const std::string local = (temp.path / leaf).string();
        if (upload) {
            std::ofstream out(local, std::ios::binary);
            out.write(body->data(), std::streamsize(body->size()));
            if (!out) return reply(error_reply(rq, http::status::internal_server_error, "no room"));
        }
        uint64_t size = body->size();
        if (!upload) {
            // The job checks every chunk against the size the device's listing gives.
            const auto entries = s->list(folder.empty() ? "\\" : folder);
            if (!entries)
                return reply(error_reply(rq, http::status::bad_gateway, "no listing came"));
            const auto it =
                std::find_if(entries->begin(), entries->end(), [&](const link::DirEntry& e) {
                    return strcasecmp(e.name.c_str(), leaf.c_str()) == 0 &&
                           !(e.attributes & link::kAttributeDirectory);
                });
            if (it == entries->end())
                return reply(
                    error_reply(rq, http::status::not_found, "no such file on the device"));
            size = it->size;
        }
        client::JobSettings js;
        js.direction = upload ? client::Direction::upload : client::Direction::download;
        js.device_folder = folder;
        client::StdioFiles files;
        std::vector<client::TransferEntry> entries{{local, size}};
        client::TransferJob job(js, entries, s->channel(), files, *progress);
        job.run();
        const client::FileOutcome o =
            job.results().empty() ? client::FileOutcome::not_started : job.results()[0].outcome;
        if (o == client::FileOutcome::cancelled || progress->cancel_requested())
            c.audit->write(user, device_name, upload ? "upload cancelled" : "download cancelled",
                           path);
        if (o != client::FileOutcome::done)
            return reply(error_reply(rq, http::status::bad_gateway, outcome_text(o)));
        if (upload) return reply(json_reply(rq, http::status::ok, {{"size", body->size()}}));
        Response r = make(rq, http::status::ok, read_file(local), "application/octet-stream");
        r.set(http::field::content_disposition, "attachment");
        reply(std::move(r));
    });
}

json listing_json(const std::vector<link::DirEntry>& entries) {
    json a = json::array();
    for (const auto& e : entries)
        a.push_back({{"name", e.name},
                     {"folder", (e.attributes & link::kAttributeDirectory) != 0},
                     {"size", e.size},
                     {"attributes", e.attributes}});
    return a;
}

// The answer of a device request that yields true, false or nothing (the link failed).
Response status_answer(const Request& req, std::optional<bool> ok, const char* refused) {
    if (!ok) return error_reply(req, http::status::bad_gateway, "the device did not answer");
    if (!*ok) return error_reply(req, http::status::conflict, refused);
    return json_reply(req, http::status::ok, {{"ok", true}});
}

void device_request(Console& c, Device& d, Request&& req, const RequestTarget& t,
                    const std::string& user, Reply reply,
                    const std::shared_ptr<RequestAbort>& abort) {
    const std::string what = t.segments.size() > 3 ? t.segments[3] : "";
    const auto verb = req.method();
    const std::string name = d.status().name;
    auto rq = std::make_shared<Request>(std::move(req));
    auto on_device = [&d, rq, reply](std::function<Response(DeviceSession&, const Request&)> f) {
        d.post([rq, reply, f](DeviceSession* s) {
            if (!s)
                return reply(error_reply(*rq, http::status::service_unavailable,
                                         "the device is not connected"));
            reply(f(*s, *rq));
        });
    };
    if (what.empty() && verb == http::verb::get)
        return reply(json_reply(*rq, http::status::ok, status_json(d.status())));
    if ((what == "thumb.png" || what == "screen.png") && verb == http::verb::get) {
        const int step =
            what == "screen.png" ? 1 : std::clamp(std::atoi(t.param("step").c_str()), 1, 8);
        std::vector<uint8_t> png = d.png(what == "thumb.png" && t.param("step").empty() ? 2 : step);
        if (png.empty()) return reply(error_reply(*rq, http::status::not_found, "no picture yet"));
        if (what == "screen.png") c.audit->write(user, name, "screenshot");
        return reply(make(*rq, http::status::ok, std::string(png.begin(), png.end()), "image/png"));
    }
    if (what == "input" && verb == http::verb::post) {
        const json body = json::parse(rq->body(), nullptr, false);
        if (!body.is_object() || !body.contains("events") || !body["events"].is_array() ||
            body["events"].size() > 256)
            return reply(error_reply(*rq, http::status::bad_request, "a list of events, please"));
        const DeviceStatus st = d.status();
        std::vector<ClientMessage> events;
        for (json e : body["events"]) {
            if (e.is_object() && !e.contains("scale")) e["scale"] = 1;
            if (e.is_object() && !e.contains("rot")) e["rot"] = 0;
            auto m = read_client_message(e.dump(), st.width, st.height);
            if (!m)
                return reply(error_reply(*rq, http::status::bad_request, "bad event " + e.dump()));
            events.push_back(std::move(*m));
        }
        c.audit->write(user, name, "input", std::to_string(events.size()) + " events");
        return on_device([events](DeviceSession& s, const Request& r) {
            for (const auto& m : events)
                if (m.kind == ClientMessage::Kind::paste ? !s.paste(m.text)
                                                         : !s.send_input(m.event))
                    return s.lost() ? error_reply(r, http::status::bad_gateway, "the link dropped")
                                    : error_reply(r, http::status::unprocessable_entity,
                                                  "the device cannot take this text");
            return json_reply(r, http::status::ok, {{"sent", events.size()}});
        });
    }
    if (what == "files" && verb == http::verb::get) {
        const std::string path = t.param("path");
        return on_device([path](DeviceSession& s, const Request& r) {
            const auto entries = s.list(path);
            if (!entries) return error_reply(r, http::status::bad_gateway, "no listing came");
            return json_reply(r, http::status::ok,
                              {{"path", path}, {"entries", listing_json(*entries)}});
        });
    }
    if (what == "file" && (verb == http::verb::get || verb == http::verb::put))
        return transfer(c, d, *rq, t, user, reply, abort);
    if (what == "file" && verb == http::verb::delete_) {
        const std::string path = t.param("path");
        c.audit->write(user, name, "delete", path);
        return on_device([path](DeviceSession& s, const Request& r) {
            return status_answer(r, s.remove(path), "the device could not delete it");
        });
    }
    if (what == "folder" && verb == http::verb::post) {
        const std::string path = t.param("path");
        c.audit->write(user, name, "new folder", path);
        return on_device([path](DeviceSession& s, const Request& r) {
            const auto st = s.new_folder(path);
            if (!st && !s.lost())
                return error_reply(r, http::status::not_implemented,
                                   "this device cannot make folders");
            return status_answer(r, st, "the device could not make the folder");
        });
    }
    if (what == "rename" && verb == http::verb::post) {
        const std::string from = t.param("from"), to = t.param("to");
        c.audit->write(user, name, "rename", from + " -> " + to);
        return on_device([from, to](DeviceSession& s, const Request& r) {
            return status_answer(r, s.rename(from, to), "the device could not rename it");
        });
    }
    if (what == "info" && verb == http::verb::get)
        return on_device([](DeviceSession& s, const Request& r) {
            const auto i = s.sysinfo();
            if (!i) return error_reply(r, http::status::bad_gateway, "no answer");
            const link::DeviceInfoBlock& b = s.info();
            return json_reply(
                r, http::status::ok,
                {{"name", b.name},
                 {"width", b.width},
                 {"height", b.height},
                 {"bpp", b.bpp},
                 {"os", std::to_string(i->os_major) + "." + std::to_string(i->os_minor) + "." +
                            std::to_string(i->os_build)},
                 {"total_physical", i->total_physical},
                 {"available_physical", i->available_physical},
                 {"memory_load", i->memory_load},
                 {"processors", i->processors},
                 {"main_battery", i->main_battery},
                 {"platform", i->platform}});
        });
    if (what == "processes" && t.segments.size() == 4 && verb == http::verb::get)
        return on_device([](DeviceSession& s, const Request& r) {
            const auto list = s.programs();
            if (!list) return error_reply(r, http::status::bad_gateway, "no answer");
            json a = json::array();
            for (const auto& p : *list)
                a.push_back({{"pid", p.process_id},
                             {"window", p.window},
                             {"exe", p.exe_name},
                             {"title", p.window_title}});
            return json_reply(r, http::status::ok, {{"processes", a}});
        });
    if (what == "processes" && t.segments.size() == 6 && verb == http::verb::post &&
        (t.segments[5] == "kill" || t.segments[5] == "activate")) {
        const uint32_t number = uint32_t(std::strtoul(t.segments[4].c_str(), nullptr, 10));
        const bool kill = t.segments[5] == "kill";
        c.audit->write(user, name, kill ? "kill" : "activate", t.segments[4]);
        return on_device([number, kill](DeviceSession& s, const Request& r) {
            const bool sent = kill ? s.kill(number) : s.activate(number);
            return sent ? json_reply(r, http::status::ok, {{"ok", true}})
                        : error_reply(r, http::status::bad_gateway, "the link dropped");
        });
    }
    reply(error_reply(*rq, http::status::not_found, "no such request"));
}

} // namespace

std::string Console::user_of(const Request& req) {
    const auto now = SessionTable::Clock::now();
    const std::string_view auth = sv(req[http::field::authorization]);
    if (auth.starts_with("Bearer ")) {
        const auto who = credentials().check_token(auth.substr(7));
        return who ? *who : std::string();
    }
    const auto who =
        sessions.user_of(cookie_value(sv(req[http::field::cookie]), kSessionCookie), now);
    return who ? *who : std::string();
}

namespace {

// The file's change time in nanoseconds, -2 when it is missing.
int64_t stamp(const std::string& path) {
    std::error_code ec;
    const auto changed = std::filesystem::last_write_time(path, ec);
    if (ec) return -2;
    const auto size = std::filesystem::file_size(path, ec);
    return int64_t(changed.time_since_epoch().count()) + (ec ? 0 : int64_t(size));
}

std::string read_text_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

Credentials Console::credentials() {
    const std::string users = settings.in_state("users"), tokens = settings.in_state("tokens");
    std::lock_guard<std::mutex> hold(credentials_lock_);
    const int64_t u = stamp(users), t = stamp(tokens);
    if (u != users_stamp_ || t != tokens_stamp_) {
        Credentials fresh;
        read_users(read_text_file(users), fresh);
        read_tokens(read_text_file(tokens), fresh);
        credentials_ = std::move(fresh);
        users_stamp_ = u;
        tokens_stamp_ = t;
    }
    return credentials_;
}

void RequestAbort::on_abort(std::function<void()> f) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!aborted_) {
        hook_ = std::move(f);
        return;
    }
    hold.unlock();
    f();
}

void RequestAbort::abort() {
    std::function<void()> f;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (aborted_) return;
        aborted_ = true;
        f = std::move(hook_);
    }
    if (f) f();
}

bool RequestAbort::watched() const {
    std::lock_guard<std::mutex> hold(lock_);
    return bool(hook_);
}

void handle(Console& c, Request&& req, const std::string& remote, Reply reply,
            std::shared_ptr<RequestAbort> abort) {
    const auto target = read_request_target(sv(req.target()));
    if (!target) return reply(error_reply(req, http::status::bad_request, "bad request target"));
    const auto& seg = target->segments;
    if (req.method() == http::verb::get && (seg.empty() || (seg.size() == 1 && seg[0] != "api")))
        return serve_page(c, req, seg.empty() ? "index.html" : seg[0], reply);
    if (seg.size() < 2 || seg[0] != "api")
        return reply(error_reply(req, http::status::not_found, "no such request"));
    if (seg[1] == "login" && req.method() == http::verb::post) return login(c, req, remote, reply);
    const std::string user = c.user_of(req);
    if (user.empty()) return reply(error_reply(req, http::status::unauthorized, "log in first"));
    if (seg[1] == "logout" && req.method() == http::verb::post) {
        c.sessions.close(cookie_value(sv(req[http::field::cookie]), kSessionCookie));
        c.audit->write(user, "", "logout");
        Response r = json_reply(req, http::status::ok, {{"ok", true}});
        r.set(http::field::set_cookie, expired_session_cookie());
        return reply(std::move(r));
    }
    if (seg[1] == "me") return reply(json_reply(req, http::status::ok, {{"user", user}}));
    if (seg[1] == "audit" && req.method() == http::verb::get) {
        json a = json::array();
        for (const std::string& line : c.audit->tail(200)) {
            json j = json::parse(line, nullptr, false);
            if (!j.is_discarded()) a.push_back(std::move(j));
        }
        return reply(json_reply(req, http::status::ok, {{"entries", a}}));
    }
    if (seg[1] == "devices" && seg.size() == 2 && req.method() == http::verb::get) {
        json a = json::array();
        for (const DeviceStatus& s : c.fleet->statuses())
            a.push_back(status_json(s));
        return reply(json_reply(req, http::status::ok, {{"devices", a}}));
    }
    if (seg[1] == "devices" && seg.size() >= 3) {
        Device* d = c.fleet->find(seg[2]);
        if (!d) return reply(error_reply(req, http::status::not_found, "no such device"));
        return device_request(c, *d, std::move(req), *target, user, std::move(reply), abort);
    }
    reply(error_reply(req, http::status::not_found, "no such request"));
}

} // namespace orv::web
