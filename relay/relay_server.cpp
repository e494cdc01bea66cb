// The relay's connections: device links (greeting, idle watch, relaying towards the viewer) and
// viewer links (request, list or attach, relaying towards the device), over one event loop.
#include "relay/relay_server.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "link/commands.h"
#include "link/packet.h"
#include "relay/keep_alive.h"

namespace orv::relay {

using asio::ip::tcp;

namespace {

constexpr size_t kRelayBuffer = 65536;
constexpr size_t kDrainLimit = 4096; // bytes read after a refusal or a list, before closing
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

std::string dotted(uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF,
                  a >> 24);
    return text;
}

uint32_t address_word(const tcp::socket& s) {
    error_code ec;
    auto ep = s.remote_endpoint(ec);
    if (ec || !ep.address().is_v4()) return 0;
    auto b = ep.address().to_v4().to_bytes();
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Every held connection, viewer or device, is kept alive (see keep_alive.h).
void tune(tcp::socket& s) {
    error_code ec;
    s.set_option(tcp::no_delay(true), ec);
    keep_alive(s);
}

// Device names come from outside: control bytes are not passed to the operator's terminal.
std::string printable(std::string text) {
    for (char& c : text)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

} // namespace

// ---- device link ----

class DeviceLink : public std::enable_shared_from_this<DeviceLink> {
  public:
    DeviceLink(Relay& relay, tcp::socket socket, uint32_t index, uint32_t address)
        : relay_(relay), socket_(std::move(socket)), timer_(relay.io_), idle_(relay.io_),
          index_(index), address_(address) {}

    void start();
    void close(const char* why);
    tcp::socket& socket() { return socket_; }
    // A viewer's attach was accepted: the viewer is told once no PING answer is outstanding, so
    // that answer never reaches it.
    void hand_over(std::shared_ptr<ViewerLink> viewer);
    // The viewer has had its acceptance: the device's bytes go to it from now on.
    void attach(std::shared_ptr<ViewerLink> viewer) {
        viewer_ = std::move(viewer);
        attached_at_ = relay_.now_ms();
    }
    void detach() {
        viewer_.reset();
        waiting_.reset();
    }
    // Checks at once that an idle device still answers (its namesake has just dialled in).
    void probe();
    uint32_t index() const { return index_; }
    uint32_t address() const { return address_; }
    bool closed() const { return closed_; }
    bool idle() const { return !opening_ && !closed_ && !viewer_ && !waiting_; }
    void count_to_device(size_t n) {
        if (!closed_)
            relay_.table_.entry(index_).to_device += uint32_t(n); // the place may be another's now
    }

  private:
    void send_packet(const std::array<uint8_t, 4>& packet);
    void read_greeting();
    void on_greeting();
    void read_stream();
    void on_idle_bytes(size_t n);
    void leave_opening();
    void ping_later();
    void ping();

    Relay& relay_;
    tcp::socket socket_;
    asio::steady_timer timer_; // the opening deadline, then each PING's answer deadline
    asio::steady_timer idle_;  // the next PING of an idle device
    uint32_t index_;
    uint32_t address_;
    bool opening_ = true, closed_ = false;
    DeviceGreeting greeting_;
    std::array<uint8_t, link::kDeviceInfoBlockSize> reply_{};
    std::array<uint8_t, kRelayBuffer> buffer_{};
    std::shared_ptr<ViewerLink> viewer_;
    std::shared_ptr<ViewerLink> waiting_; // accepted, told once the PING answer is in
    uint64_t attached_at_ = 0;
    bool pinging_ = false;
    uint32_t ping_number_ = 0; // tells a PING's deadline from a later one's
    const std::array<uint8_t, 4> hello_ = link::command_packet(link::kHello);
    const std::array<uint8_t, 4> info_request_ = link::command_packet(link::kGetDevInfo);
    const std::array<uint8_t, 4> ping_ = link::command_packet(link::kPing);
    std::array<uint8_t, 4> answer_{};
    size_t answered_ = 0;
};

// ---- viewer link ----

class ViewerLink : public std::enable_shared_from_this<ViewerLink> {
  public:
    ViewerLink(Relay& relay, tcp::socket socket)
        : relay_(relay), socket_(std::move(socket)), timer_(relay.io_), hold_(relay.io_),
          reader_(relay.config_.secret), address_(address_word(socket_)) {}

    void start();
    void close();
    tcp::socket& socket() { return socket_; }
    uint32_t address() const { return address_; }
    // The device is free to talk to: the acceptance goes out and relaying starts.
    void accepted();
    // The device was dropped before the acceptance went out: the viewer is refused instead.
    void device_gone();

  private:
    void arm_deadline(std::chrono::milliseconds limit);
    void read_request();
    void check_secret(size_t n);
    void wrong_secret();
    void on_request();
    void answer_list();
    void answer_attach();
    void finish_after_write();
    void drain(size_t left);
    void read_stream();
    void leave_opening();

    Relay& relay_;
    tcp::socket socket_;
    asio::steady_timer timer_; // the opening deadline
    asio::steady_timer hold_;  // a secret held back until its source may be checked again
    ViewerRequestReader reader_;
    uint32_t address_;
    bool opening_ = true, closed_ = false;
    std::array<uint8_t, orv::client::kMaxProxySecret> request_{};
    std::vector<uint8_t> answer_;
    std::array<uint8_t, kRelayBuffer> buffer_{};
    std::shared_ptr<DeviceLink> device_;
};

void DeviceLink::start() {
    tune(socket_);
    auto self = shared_from_this();
    timer_.expires_after(relay_.config_.opening_limit);
    timer_.async_wait([self](error_code ec) {
        // A deadline that fell due just as the greeting ended must not end the ready device.
        if (!ec && self->opening_) self->close("gave no answer to the greeting");
    });
    send_packet(hello_);
}

// The greeting's packets, each sent once the answer before it is in, as a viewer does.
void DeviceLink::send_packet(const std::array<uint8_t, 4>& packet) {
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(packet), [self](error_code ec, size_t) {
        if (self->closed_) return;
        if (ec) return self->close("closed during the greeting");
        self->read_greeting();
    });
}

void DeviceLink::read_greeting() {
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(reply_.data(), greeting_.need()),
                     [self](error_code ec, size_t n) {
                         if (self->closed_) return;
                         if (ec) return self->close("closed during the greeting");
                         self->greeting_.feed({self->reply_.data(), n});
                         self->on_greeting();
                     });
}

void DeviceLink::on_greeting() {
    switch (greeting_.result()) {
    case DeviceGreeting::Result::reading:
        return read_greeting();
    case DeviceGreeting::Result::ask_info:
        greeting_.info_asked();
        return send_packet(info_request_);
    case DeviceGreeting::Result::refused:
        return close(greeting_.refusal());
    case DeviceGreeting::Result::ready:
        break;
    }
    leave_opening();
    relay_.table_.set_ready(index_, greeting_.info());
    relay_.log("device %u \"%s\" ready", index_,
               printable(relay_.table_.entry(index_).info.name).c_str());
    relay_.probe_namesakes(index_);
    read_stream();
    ping_later();
}

// Runs for the whole life of a ready device: while nobody is attached it only takes the answers
// to the relay's PINGs (anything else ends the device); once a viewer is attached it carries the
// device's bytes to it.
void DeviceLink::read_stream() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buffer_), [self](error_code ec, size_t n) {
        if (self->closed_) return;
        if (ec) return self->close("left");
        auto viewer = self->viewer_;
        if (!viewer) return self->on_idle_bytes(n);
        self->relay_.table_.entry(self->index_).to_viewer += uint32_t(n);
        asio::async_write(viewer->socket(), asio::buffer(self->buffer_, n),
                          [self, viewer](error_code e, size_t) {
                              if (e) return viewer->close();
                              self->read_stream();
                          });
    });
}

void DeviceLink::on_idle_bytes(size_t n) {
    if (!pinging_ || answered_ + n > answer_.size())
        return close("spoke while no viewer was attached");
    std::copy_n(buffer_.begin(), n, answer_.begin() + answered_);
    answered_ += n;
    if (answered_ == answer_.size()) {
        if (link::packet_code(answer_.data()) != link::kAck)
            return close("answered a PING with something else");
        pinging_ = false;
        timer_.cancel();
        if (auto viewer = std::exchange(waiting_, nullptr))
            viewer->accepted();
        else
            ping_later();
    }
    read_stream();
}

// A held device exchanges nothing of its own: the relay asks it now and then whether it is still
// there, which also keeps the NAT mappings on its way open.
void DeviceLink::ping_later() {
    auto self = shared_from_this();
    idle_.expires_after(relay_.config_.ping_interval);
    idle_.async_wait([self](error_code ec) {
        if (!ec && self->idle() && !self->pinging_) self->ping();
    });
}

void DeviceLink::ping() {
    pinging_ = true;
    answered_ = 0;
    const uint32_t number = ++ping_number_;
    auto self = shared_from_this();
    timer_.expires_after(relay_.config_.opening_limit);
    timer_.async_wait([self, number](error_code ec) {
        if (!ec && self->pinging_ && self->ping_number_ == number) self->close("stopped answering");
    });
    asio::async_write(socket_, asio::buffer(ping_), [self](error_code ec, size_t) {
        if (ec) self->close("left");
    });
}

void DeviceLink::probe() {
    if (!idle() || pinging_) return;
    idle_.cancel();
    ping();
}

void DeviceLink::hand_over(std::shared_ptr<ViewerLink> viewer) {
    idle_.cancel();
    if (pinging_)
        waiting_ = std::move(viewer);
    else
        viewer->accepted();
}

void DeviceLink::leave_opening() {
    if (!opening_) return;
    opening_ = false;
    --relay_.opening_devices_;
    relay_.opening_devices_by_address_.give_back(address_);
    timer_.cancel();
}

void DeviceLink::close(const char* why) {
    if (closed_) return;
    closed_ = true;
    leave_opening();
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    timer_.cancel();
    idle_.cancel();
    relay_.log("device %u %s; its place is free", index_, why);
    relay_.table_.remove(index_);
    relay_.devices_[index_].reset();
    if (auto viewer = std::exchange(viewer_, nullptr)) {
        // The device sees every relayed viewer as the relay: this line is what tells them apart
        // when its failed logins are looked into (it ends a session after a few).
        relay_.log("device %u ended the session of viewer %s after %llu s", index_,
                   dotted(viewer->address()).c_str(),
                   (unsigned long long)((relay_.now_ms() - attached_at_) / 1000));
        viewer->close();
    }
    if (auto viewer = std::exchange(waiting_, nullptr)) viewer->device_gone();
}

void ViewerLink::start() {
    tune(socket_);
    arm_deadline(relay_.config_.opening_limit);
    read_request();
}

void ViewerLink::arm_deadline(std::chrono::milliseconds limit) {
    auto self = shared_from_this();
    timer_.expires_after(limit);
    timer_.async_wait([self](error_code ec) {
        if (!ec && self->opening_) self->close(); // not an attached viewer, whatever the race
    });
}

void ViewerLink::read_request() {
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(request_.data(), reader_.need()),
                     [self](error_code ec, size_t n) {
                         if (self->closed_) return;
                         if (ec) return self->close();
                         if (!self->relay_.config_.secret.empty() && self->reader_.at_secret())
                             return self->check_secret(n);
                         self->reader_.feed({self->request_.data(), n});
                         self->on_request();
                     });
}

// A source that failed lately has its secret held, unchecked, until its delay has passed, so
// however many connections it opens it learns of one guess per delay. The check itself runs in
// one step of the event loop: two held guesses of a source never pass on the same turn. The
// opening deadline runs from the end of the wait.
void ViewerLink::check_secret(size_t n) {
    if (uint64_t wait = relay_.secret_throttle_.wait_ms(address_, relay_.now_ms())) {
        const std::chrono::milliseconds delay(wait);
        arm_deadline(delay + relay_.config_.opening_limit);
        auto self = shared_from_this();
        hold_.expires_after(delay);
        hold_.async_wait([self, n](error_code ec) {
            if (ec || self->closed_) return;
            self->check_secret(n); // another of the source's guesses may have failed meanwhile
        });
        return;
    }
    reader_.feed({request_.data(), n});
    if (reader_.result() == ViewerRequestReader::Result::refused) return wrong_secret();
    on_request();
}

void ViewerLink::wrong_secret() {
    const uint32_t failures = relay_.secret_throttle_.fail(address_, relay_.now_ms());
    relay_.log("viewer %s gave a wrong secret (%u in a row from its address); its next is "
               "checked after %u ms",
               dotted(address_).c_str(), failures, relay_.secret_throttle_.delay_ms(failures));
    close();
}

void ViewerLink::on_request() {
    switch (reader_.result()) {
    case ViewerRequestReader::Result::reading:
        return read_request();
    case ViewerRequestReader::Result::list:
        return answer_list();
    case ViewerRequestReader::Result::attach:
        return answer_attach();
    case ViewerRequestReader::Result::refused:
        return close();
    }
}

void ViewerLink::answer_list() {
    answer_ = relay_.table_.list_reply();
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(answer_), [self](error_code ec, size_t) {
        if (ec) return self->close();
        self->finish_after_write();
    });
}

void ViewerLink::answer_attach() {
    const uint32_t index = reader_.index();
    auto outcome = relay_.table_.attach(index, address_);
    std::shared_ptr<DeviceLink> device;
    if (outcome == DeviceTable::Attach::accepted) device = relay_.devices_[index].lock();
    auto self = shared_from_this();
    if (!device) {
        if (outcome == DeviceTable::Attach::accepted) relay_.table_.remove(index); // cannot happen
        relay_.log("viewer %s refused: device %u is %s", dotted(address_).c_str(), index,
                   outcome == DeviceTable::Attach::taken ? "taken" : "not held");
        answer_.assign(1, orv::client::kProxyAttachRefused);
        asio::async_write(socket_, asio::buffer(answer_), [self](error_code ec, size_t) {
            if (ec) return self->close();
            self->finish_after_write();
        });
        return;
    }
    // The device is the viewer's from now on; its bytes flow once the acceptance is out.
    device_ = device;
    leave_opening();
    relay_.log("viewer %s attached to device %u \"%s\"", dotted(address_).c_str(), index,
               printable(relay_.table_.entry(index).info.name).c_str());
    device->hand_over(self);
}

void ViewerLink::accepted() {
    if (closed_) return;
    answer_.assign(1, orv::client::kProxyAttachAccepted);
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(answer_), [self](error_code ec, size_t) {
        if (self->closed_) return;
        if (ec || self->device_->closed()) return self->close(); // the device left meanwhile
        self->device_->attach(self);
        self->read_stream();
    });
}

void ViewerLink::device_gone() {
    if (closed_) return;
    device_.reset();
    relay_.log("viewer %s refused: its device stopped answering", dotted(address_).c_str());
    answer_.assign(1, orv::client::kProxyAttachRefused);
    auto self = shared_from_this();
    timer_.expires_after(relay_.config_.opening_limit); // bounds the drain that follows
    timer_.async_wait([self](error_code ec) {
        if (!ec) self->close();
    });
    asio::async_write(socket_, asio::buffer(answer_), [self](error_code ec, size_t) {
        if (ec) return self->close();
        self->finish_after_write();
    });
}

// After a list or a refusal: no more is sent; what the viewer still sends is read (up to a
// bound, until the time limit) so that closing does not reset the connection under the answer.
void ViewerLink::finish_after_write() {
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    drain(kDrainLimit);
}

void ViewerLink::drain(size_t left) {
    if (left == 0) return close();
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buffer_.data(), std::min(left, buffer_.size())),
                            [self, left](error_code ec, size_t n) {
                                if (self->closed_) return;
                                if (ec) return self->close();
                                self->drain(left - std::min(left, n));
                            });
}

void ViewerLink::read_stream() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buffer_), [self](error_code ec, size_t n) {
        if (self->closed_) return;
        if (ec) return self->close();
        auto device = self->device_;
        if (!device) return self->close();
        device->count_to_device(n);
        asio::async_write(device->socket(), asio::buffer(self->buffer_, n),
                          [self, device](error_code e, size_t) {
                              (void)device;                // kept alive until its write ends
                              if (e) return self->close(); // closes the device as well
                              self->read_stream();
                          });
    });
}

void ViewerLink::leave_opening() {
    if (!opening_) return;
    opening_ = false;
    --relay_.opening_viewers_;
    relay_.opening_viewers_by_address_.give_back(address_);
    timer_.cancel();
}

void ViewerLink::close() {
    if (closed_) return;
    closed_ = true;
    leave_opening();
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    timer_.cancel();
    hold_.cancel();
    // The device's session ends with the viewer's: it dials in again with a fresh session.
    if (auto device = std::exchange(device_, nullptr)) {
        device->detach();
        device->close(("was left by viewer " + dotted(address_)).c_str());
    }
}

// ---- relay ----

Relay::Relay(asio::io_context& io, RelayConfig config)
    : io_(io), config_(std::move(config)), device_acceptor_(io, config_.devices),
      viewer_acceptor_(io, config_.viewers), device_retry_(io), viewer_retry_(io),
      opening_viewers_by_address_(config_.max_opening_per_address),
      opening_devices_by_address_(config_.max_opening_per_address),
      secret_throttle_(uint32_t(config_.secret_delay.count())) {}

Relay::~Relay() {
    stop();
}

void Relay::start() {
    accept_device();
    accept_viewer();
}

void Relay::stop() {
    if (stopped_) return;
    stopped_ = true;
    error_code ec;
    device_acceptor_.close(ec);
    viewer_acceptor_.close(ec);
    device_retry_.cancel();
    viewer_retry_.cancel();
    for (auto& d : devices_)
        if (auto device = d.lock()) device->close("was closed by the relay");
    for (auto& v : viewers_)
        if (auto viewer = v.lock()) viewer->close();
    viewers_.clear();
}

void Relay::accept_device() {
    device_acceptor_.async_accept([this](error_code ec, tcp::socket s) {
        if (stopped_ || ec == asio::error::operation_aborted) return;
        if (ec) return retry_later(true); // out of descriptors and the like: pause, not spin
        const uint32_t address = address_word(s);
        const char* refusal =
            opening_devices_ >= config_.max_opening_devices  ? "too many devices are being greeted"
            : table_.held() >= orv::client::kMaxProxyRecords ? "all places are held"
            : table_.held_by(address) >= config_.max_places_per_address
                ? "its address holds all the places it may"
            : !opening_devices_by_address_.take(address)
                ? "too many devices of its address are being greeted"
                : nullptr;
        if (refusal) {
            log("device %s refused: %s", dotted(address).c_str(), refusal);
            error_code e;
            s.close(e);
        } else {
            ++opening_devices_;
            const uint32_t index = *table_.add(address);
            auto device = std::make_shared<DeviceLink>(*this, std::move(s), index, address);
            devices_[index] = device;
            device->start();
        }
        accept_device();
    });
}

void Relay::accept_viewer() {
    viewer_acceptor_.async_accept([this](error_code ec, tcp::socket s) {
        if (stopped_ || ec == asio::error::operation_aborted) return;
        if (ec) return retry_later(false);
        const uint32_t address = address_word(s);
        if (opening_viewers_ >= config_.max_opening_viewers ||
            !opening_viewers_by_address_.take(address)) {
            error_code e;
            s.close(e);
        } else {
            ++opening_viewers_;
            std::erase_if(viewers_, [](const std::weak_ptr<ViewerLink>& w) { return w.expired(); });
            auto viewer = std::make_shared<ViewerLink>(*this, std::move(s));
            viewers_.push_back(viewer);
            viewer->start();
        }
        accept_viewer();
    });
}

void Relay::retry_later(bool devices) {
    auto& timer = devices ? device_retry_ : viewer_retry_;
    timer.expires_after(kAcceptRetry);
    timer.async_wait([this, devices](error_code ec) {
        if (ec || stopped_) return;
        devices ? accept_device() : accept_viewer();
    });
}

void Relay::probe_namesakes(uint32_t index) {
    const DeviceEntry& fresh = table_.entry(index);
    for (uint32_t i = 0; i < orv::client::kMaxProxyRecords; ++i) {
        const DeviceEntry& e = table_.entry(i);
        if (i == index || e.state != DeviceEntry::State::ready) continue;
        if (e.device_address != fresh.device_address || e.info.name != fresh.info.name) continue;
        if (auto device = devices_[i].lock()) device->probe();
    }
}

uint64_t Relay::now_ms() const {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started_)
                        .count());
}

void Relay::log(const char* format, ...) const {
    if (!config_.log) return;
    std::va_list args;
    va_start(args, format);
    std::fputs("orv_relay: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

} // namespace orv::relay
