// Device threads and the fleet table (see fleet.h).
#include "web/fleet.h"

#include "client/proxy_exchange.h"
#include "web/lan_source.h"

#include <algorithm>
#include <array>
#include <set>

namespace orv::web {

namespace {

using namespace std::chrono_literals;

constexpr int kConnectTimeoutMs = 3000;
constexpr auto kRetryPause = 3s;
constexpr auto kWallInterval = 500ms;
constexpr auto kLivePause = 10ms;
// A refused password is not tried again at once: each try costs the device's growing delay.
constexpr auto kPasswordPause = 30s;
constexpr int kRelayTimeoutMs = 10000;

struct RelayList {
    std::vector<client::ProxyRow> rows;
};

std::optional<RelayList> read_relay_list(const std::string& address, uint16_t port,
                                         const std::string& secret, std::string& why) {
    auto stream = connect_tcp(address, port, kConnectTimeoutMs, why);
    if (!stream) return std::nullopt;
    std::vector<uint8_t> request = client::proxy_secret_opening(secret);
    request.push_back(client::kProxyListRequest);
    std::array<uint8_t, 4> count{};
    if (stream->write(request.data(), request.size()) != client::Io::ok ||
        stream->read(count.data(), count.size(), kRelayTimeoutMs) != client::Io::ok) {
        why = "the relay did not list its devices";
        return std::nullopt;
    }
    const auto n = client::proxy_record_count(count);
    RelayList list;
    if (!n) return list; // 0 (or a count past the bound): no devices
    std::vector<uint8_t> records(size_t(*n) * client::kProxyRecordSize);
    if (stream->read(records.data(), records.size(), kRelayTimeoutMs) != client::Io::ok) {
        why = "the relay's list broke off";
        return std::nullopt;
    }
    list.rows = client::proxy_rows(records, *n);
    return list;
}

// A stream to the device through its relay; `in_use` tells a held device from a missing one.
std::unique_ptr<client::ByteStream> attach_through_relay(const DeviceConfig& c, std::string& why,
                                                         bool& in_use) {
    in_use = false;
    const auto list = read_relay_list(c.address, c.port, c.relay_secret, why);
    if (!list) return nullptr;
    const auto row = std::find_if(list->rows.begin(), list->rows.end(),
                                  [&](const client::ProxyRow& r) { return r.name == c.name; });
    if (row == list->rows.end()) {
        why = "the relay does not hold the device now";
        return nullptr;
    }
    if (row->connection != "Available") {
        in_use = true;
        why = "attached through the relay by " + row->connection;
        return nullptr;
    }
    auto stream = connect_tcp(c.address, c.port, kConnectTimeoutMs, why);
    if (!stream) return nullptr;
    std::vector<uint8_t> request = client::proxy_secret_opening(c.relay_secret);
    const auto attach = client::proxy_attach_request(row->index);
    request.insert(request.end(), attach.begin(), attach.end());
    std::array<uint8_t, 1> answer{};
    if (stream->write(request.data(), request.size()) != client::Io::ok ||
        stream->read(answer.data(), answer.size(), kRelayTimeoutMs) != client::Io::ok ||
        answer[0] != client::kProxyAttachAccepted) {
        in_use = true;
        why = "the relay refused to attach; the device may be in use";
        return nullptr;
    }
    return stream;
}

} // namespace

std::optional<std::vector<DeviceConfig>> list_relay(const RelayConfig& relay, std::string& why) {
    const auto list = read_relay_list(relay.address, relay.port, relay.secret, why);
    if (!list) return std::nullopt;
    std::vector<DeviceConfig> out;
    for (const client::ProxyRow& r : list->rows) {
        DeviceConfig c;
        c.name = r.name;
        c.address = relay.address;
        c.port = relay.port;
        c.reached = "relay " + relay.name;
        c.via_relay = true;
        c.relay_secret = relay.secret;
        out.push_back(std::move(c));
    }
    return out;
}

const char* state_text(DeviceState s) {
    switch (s) {
    case DeviceState::connecting:
        return "connecting";
    case DeviceState::connected:
        return "connected";
    case DeviceState::in_use:
        return "in use";
    case DeviceState::password_refused:
        return "password refused";
    case DeviceState::not_answering:
        return "not answering";
    }
    return "";
}

Device::Device(std::string id, DeviceConfig config)
    : id_(std::move(id)), config_(std::move(config)) {
    status_.id = id_;
    status_.name = config_.name;
    status_.reached = config_.reached + " " + config_.address + ":" + std::to_string(config_.port);
}

Device::~Device() {
    stop();
}

void Device::start() {
    thread_ = std::thread([this] { run(); });
}

void Device::stop() {
    stopping_ = true;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // A stopped device keeps its entry only: a device that left the fleet holds no screen.
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<uint8_t>().swap(rgba_);
}

DeviceStatus Device::status() const {
    std::lock_guard<std::mutex> hold(lock_);
    return status_;
}

std::vector<uint8_t> Device::png(int step) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (rgba_.empty() || status_.frames == 0) return {};
    return encode_png(rgba_.data(), status_.width, status_.height, step);
}

void Device::post(Work work) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        work_.push_back(std::move(work));
    }
    wake_.notify_all();
}

uint64_t Device::subscribe(Sink sink) {
    uint64_t id;
    {
        std::lock_guard<std::mutex> hold(lock_);
        id = next_sink_++;
        sinks_[id] = std::move(sink);
        want_whole_ = true;
    }
    wake_.notify_all();
    return id;
}

void Device::unsubscribe(uint64_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    sinks_.erase(id);
}

void Device::set_state(DeviceState st, std::string reason) {
    std::lock_guard<std::mutex> hold(lock_);
    status_.state = st;
    status_.reason = std::move(reason);
}

bool Device::wait(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_for(hold, d, [&] { return stopping_.load() || !work_.empty() || want_whole_; });
    return !stopping_;
}

void Device::run_work(DeviceSession* s) {
    for (;;) {
        Work w;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (work_.empty()) return;
            w = std::move(work_.front());
            work_.pop_front();
        }
        w(s);
    }
}

void Device::run() {
    while (!stopping_) {
        set_state(status().state == DeviceState::connected ? DeviceState::connecting
                                                           : status().state,
                  status().reason);
        std::string why;
        bool held = false;
        auto stream = config_.via_relay
                          ? attach_through_relay(config_, why, held)
                          : connect_tcp(config_.address, config_.port, kConnectTimeoutMs, why);
        if (!stream) {
            if (held)
                set_state(DeviceState::in_use, why);
            else
                set_state(DeviceState::not_answering,
                          config_.via_relay ? why : "cannot connect: " + why);
            run_work(nullptr);
            wait(kRetryPause);
            continue;
        }
        DeviceSession s(std::move(stream));
        const Greeting g = s.greet(config_.password);
        if (g == Greeting::ok) {
            session(s);
            if (!stopping_) set_state(DeviceState::not_answering, "the link dropped");
            run_work(nullptr);
            continue;
        }
        switch (g) {
        case Greeting::no_answer:
            set_state(DeviceState::in_use, "another viewer holds the device");
            break;
        case Greeting::password_refused:
            set_state(DeviceState::password_refused, config_.password.empty()
                                                         ? "the device asks for a password"
                                                         : "the device refused the password");
            break;
        case Greeting::not_a_device:
            set_state(DeviceState::not_answering, "the answer was not a device's: " + s.reason());
            break;
        default:
            set_state(DeviceState::not_answering, "the greeting failed: " + s.reason());
            break;
        }
        run_work(nullptr);
        wait(g == Greeting::password_refused ? std::chrono::milliseconds(kPasswordPause)
                                             : std::chrono::milliseconds(kRetryPause));
    }
    run_work(nullptr);
}

void Device::session(DeviceSession& s) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        status_.state = DeviceState::connected;
        status_.reason.clear();
        status_.width = s.width();
        status_.height = s.height();
        status_.bpp = int(s.info().bpp);
        status_.frames = 0;
        rgba_.assign(size_t(s.width()) * s.height() * 4, 0);
        want_whole_ = !sinks_.empty();
    }
    // The session's own copy of the screen; only the changed rows go into the shared one.
    std::vector<uint8_t> scratch(size_t(s.width()) * s.height() * 4, 0);
    const size_t pitch = size_t(s.width()) * 4;
    while (!stopping_ && !s.lost()) {
        run_work(&s);
        if (s.lost()) break;
        const auto r = s.next_frame(scratch);
        if (!r) break;
        bool live = false;
        std::shared_ptr<const std::vector<uint8_t>> msg;
        {
            std::lock_guard<std::mutex> hold(lock_);
            live = !sinks_.empty();
            // An update goes as XOR with the screen the live views show, made before it is copied.
            if (live && !r->empty() && !want_whole_)
                msg = std::make_shared<const std::vector<uint8_t>>(encode_rect_message(
                    scratch.data(), s.width(), s.height(), *r, 1, rgba_.data()));
            if (!r->empty()) {
                for (int y = r->y; y < r->y + r->h; ++y)
                    std::copy_n(scratch.begin() + ptrdiff_t(y * pitch + size_t(r->x) * 4),
                                size_t(r->w) * 4,
                                rgba_.begin() + ptrdiff_t(y * pitch + size_t(r->x) * 4));
                status_.frames++;
            }
            status_.frame_bytes = s.frame_bytes();
            // A new live view gets the whole screen as pixels; the XOR updates follow it.
            if (live && want_whole_ && status_.frames > 0) {
                want_whole_ = false;
                msg = std::make_shared<const std::vector<uint8_t>>(encode_rect_message(
                    rgba_.data(), s.width(), s.height(), {0, 0, s.width(), s.height()}));
            }
            if (msg) status_.sent_bytes += msg->size();
        }
        if (msg && !msg->empty()) publish(msg);
        if (!wait(live ? std::chrono::milliseconds(kLivePause)
                       : std::chrono::milliseconds(kWallInterval)))
            break;
    }
}

void Device::publish(std::shared_ptr<const std::vector<uint8_t>> msg) {
    std::vector<Sink> sinks;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& [id, sink] : sinks_)
            sinks.push_back(sink);
    }
    for (auto& sink : sinks)
        sink(msg);
}

Device* Fleet::add_locked(DeviceConfig config) {
    const std::string id = "d" + std::to_string(next_id_++);
    devices_.push_back(std::make_unique<Device>(id, std::move(config)));
    return devices_.back().get();
}

void Fleet::add(DeviceConfig config) {
    std::lock_guard<std::mutex> hold(lock_);
    Device* d = add_locked(std::move(config));
    if (started_) d->start();
}

void Fleet::start() {
    std::lock_guard<std::mutex> hold(lock_);
    started_ = true;
    for (auto& d : devices_)
        d->start();
}

void Fleet::watch_relays(std::vector<RelayConfig> relays) {
    if (relays.empty()) return;
    watcher_ = std::thread([this, relays] {
        std::unique_lock<std::mutex> wait_hold(watch_lock_);
        while (!stopping_) {
            wait_hold.unlock();
            for (const RelayConfig& r : relays) {
                std::string why;
                // A relay that cannot be listed keeps its devices: they show as not answering.
                if (const auto found = list_relay(r, why)) take_relay_list(r.name, *found);
            }
            wait_hold.lock();
            watch_wake_.wait_for(wait_hold, kRetryPause, [&] { return stopping_; });
        }
    });
}

void Fleet::take_relay_list(const std::string& relay, const std::vector<DeviceConfig>& listed) {
    std::set<std::string> now;
    for (const DeviceConfig& c : listed)
        now.insert(relay + "\n" + c.name);
    std::vector<Device*> leaving;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = from_relays_.begin(); it != from_relays_.end();) {
            if (it->first.starts_with(relay + "\n") && !now.count(it->first)) {
                leaving.push_back(it->second);
                it = from_relays_.erase(it);
            } else {
                ++it;
            }
        }
        for (Device* d : leaving) {
            auto at = std::find_if(devices_.begin(), devices_.end(),
                                   [d](const std::unique_ptr<Device>& p) { return p.get() == d; });
            retired_.push_back(std::move(*at));
            devices_.erase(at);
        }
        for (const DeviceConfig& c : listed) {
            const std::string key = relay + "\n" + c.name;
            if (from_relays_.count(key)) continue;
            Device* d = add_locked(c);
            from_relays_[key] = d;
            if (started_) d->start();
        }
    }
    // Outside the table's lock: a device's thread may take a while to notice it is stopped.
    for (Device* d : leaving)
        d->stop();
}

void Fleet::watch_lan(const LanConfig& lan) {
    lan_watcher_ = std::thread([this, lan] {
        LanSource source(lan);
        std::string why;
        auto socket = open_udp(why);
        std::unique_lock<std::mutex> wait_hold(watch_lock_);
        while (socket && !stopping_) {
            wait_hold.unlock();
            const auto found = source.round(*socket);
            for (const DeviceConfig& c : found ? *found : std::vector<DeviceConfig>{})
                if (!reached_at(c.address, c.port)) add(c);
            wait_hold.lock();
            watch_wake_.wait_for(wait_hold, std::chrono::milliseconds(lan.interval_ms),
                                 [&] { return stopping_; });
        }
    });
}

bool Fleet::reached_at(const std::string& address, uint16_t port) const {
    std::lock_guard<std::mutex> hold(lock_);
    return std::any_of(devices_.begin(), devices_.end(), [&](const std::unique_ptr<Device>& d) {
        return !d->config().via_relay && d->config().address == address && d->config().port == port;
    });
}

void Fleet::stop() {
    {
        std::lock_guard<std::mutex> hold(watch_lock_);
        stopping_ = true;
    }
    watch_wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    if (lan_watcher_.joinable()) lan_watcher_.join();
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& d : devices_)
        d->stop();
    for (auto& d : retired_)
        d->stop();
}

std::vector<DeviceStatus> Fleet::statuses() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<DeviceStatus> out;
    for (auto& d : devices_)
        out.push_back(d->status());
    return out;
}

Device* Fleet::find(const std::string& id) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& d : devices_)
        if (d->status().id == id) return d.get();
    return nullptr;
}

} // namespace orv::web
