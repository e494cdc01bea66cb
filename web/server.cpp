// The HTTPS and WebSocket server of the console on Boost.Beast: one acceptor, one session object
// per connection, each on its own strand; a WebSocket session streams one device's rectangles
// to the page and takes its input back. TLS is the settings' choice (on by default).
#include "web/client_message.h"
#include "web/console.h"
#include "web/request_target.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

namespace orv::web {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kMaxQueuedRects = 32;

// One live view: the device's rectangles out, the page's input in.
template <class Stream>
class LiveSession : public std::enable_shared_from_this<LiveSession<Stream>> {
  public:
    LiveSession(Console& c, Stream&& s, Device& d, std::string user)
        : c_(c), ws_(std::move(s)), device_(d), user_(std::move(user)) {}

    void start(Request req) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kMaxClientMessage);
        ws_.async_accept(
            req, beast::bind_front_handler(&LiveSession::on_accept, this->shared_from_this()));
    }

  private:
    void on_accept(beast::error_code ec) {
        if (ec) return;
        ws_.binary(true);
        c_.audit->write(user_, device_.status().name, "live view opened");
        std::weak_ptr<LiveSession> self = this->shared_from_this();
        auto exec = ws_.get_executor();
        sink_ = device_.subscribe([self, exec](std::shared_ptr<const std::vector<uint8_t>> m) {
            net::post(exec, [self, m] {
                if (auto s = self.lock()) s->queue(m);
            });
        });
        read();
    }

    void queue(std::shared_ptr<const std::vector<uint8_t>> m) {
        if (closed_ || m->empty()) return;
        if (out_.size() >= kMaxQueuedRects) {
            // The page cannot keep up: drop what waits and send the whole screen next.
            out_.clear();
            device_.unsubscribe(sink_);
            std::weak_ptr<LiveSession> self = this->shared_from_this();
            auto exec = ws_.get_executor();
            sink_ = device_.subscribe([self, exec](std::shared_ptr<const std::vector<uint8_t>> mm) {
                net::post(exec, [self, mm] {
                    if (auto s = self.lock()) s->queue(mm);
                });
            });
            return;
        }
        out_.push_back(std::move(m));
        if (out_.size() == 1) write();
    }

    void write() {
        ws_.async_write(
            net::buffer(*out_.front()),
            beast::bind_front_handler(&LiveSession::on_write, this->shared_from_this()));
    }

    void on_write(beast::error_code ec, size_t) {
        if (ec) return close();
        if (!out_.empty()) out_.pop_front();
        if (!out_.empty()) write();
    }

    void read() {
        ws_.async_read(in_,
                       beast::bind_front_handler(&LiveSession::on_read, this->shared_from_this()));
    }

    void on_read(beast::error_code ec, size_t) {
        if (ec) return close();
        const std::string text = beast::buffers_to_string(in_.data());
        in_.consume(in_.size());
        const DeviceStatus st = device_.status();
        if (auto m = read_client_message(text, st.width, st.height)) {
            if (m->kind == ClientMessage::Kind::refresh) {
                device_.post([](DeviceSession* s) {
                    if (s) s->resync();
                });
            } else {
                if (m->kind == ClientMessage::Kind::paste)
                    c_.audit->write(user_, st.name, "paste",
                                    std::to_string(m->text.size()) + " bytes");
                else if (m->event.code == link::kMouseDown || m->event.code == link::kKeyDown)
                    count_input_++;
                device_.post([msg = *m](DeviceSession* s) {
                    if (!s) return;
                    if (msg.kind == ClientMessage::Kind::paste)
                        s->paste(msg.text);
                    else
                        s->send_input(msg.event);
                });
            }
        }
        read();
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        device_.unsubscribe(sink_);
        c_.audit->write(user_, device_.status().name, "live view closed",
                        std::to_string(count_input_) + " presses");
    }

  public:
    ~LiveSession() {
        if (!closed_) device_.unsubscribe(sink_);
    }

  private:
    Console& c_;
    websocket::stream<Stream> ws_;
    Device& device_;
    std::string user_;
    uint64_t sink_ = 0;
    beast::flat_buffer in_;
    std::deque<std::shared_ptr<const std::vector<uint8_t>>> out_;
    bool closed_ = false;
    uint64_t count_input_ = 0;
};

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
  public:
    HttpSession(Console& c, Stream&& s, std::string remote)
        : c_(c), stream_(std::move(s)), remote_(std::move(remote)) {}

    void start() { read(); }

  private:
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    void read() {
        answered_ = false;
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(kMaxBody);
        lowest().expires_after(std::chrono::seconds(120));
        http::async_read(
            stream_, buffer_, *parser_,
            beast::bind_front_handler(&HttpSession::on_read, this->shared_from_this()));
    }

    void on_read(beast::error_code ec, size_t) {
        if (ec) return;
        Request req = parser_->release();
        if (websocket::is_upgrade(req)) return upgrade(std::move(req));
        auto self = this->shared_from_this();
        auto exec = lowest().get_executor();
        auto abort = std::make_shared<RequestAbort>();
        handle(
            c_, std::move(req), remote_,
            [self, exec](Response r) {
                auto res = std::make_shared<Response>(std::move(r));
                net::post(exec, [self, res] { self->write(res); });
            },
            abort);
        if (abort->watched()) watch(abort);
    }

    // While a transfer runs, a read on the connection tells whether the browser closed it (its
    // Cancel). Bytes that arrive are the start of the next request and stay in the buffer.
    void watch(std::shared_ptr<RequestAbort> abort) {
        watching_ = true;
        lowest().expires_never(); // a long transfer is not an idle connection
        stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this(),
                                                        abort](beast::error_code ec, size_t n) {
            self->watching_ = false;
            if (ec) {
                if (!self->answered_) abort->abort();
                return;
            }
            self->buffer_.commit(n);
            if (self->answered_) self->read();
        });
    }

    void write(std::shared_ptr<Response> res) {
        lowest().expires_after(std::chrono::seconds(300));
        http::async_write(stream_, *res,
                          [self = this->shared_from_this(), res](beast::error_code ec, size_t) {
                              self->answered_ = true;
                              if (ec || !res->keep_alive()) return self->shutdown();
                              // A watch still reading goes on to the next request itself.
                              if (!self->watching_) self->read();
                          });
    }

    void shutdown() {
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
    }

    void refuse(const Request& req, http::status st, const char* text) {
        auto res = std::make_shared<Response>(st, req.version());
        res->set(http::field::content_type, "text/plain");
        res->body() = text;
        res->keep_alive(false);
        res->prepare_payload();
        write(res);
    }

    void upgrade(Request req) {
        const auto target = read_request_target(sv(req.target()));
        if (!origin_allowed(sv(req[http::field::origin]), sv(req[http::field::host]),
                            c_.settings.allowed_origins))
            return refuse(req, http::status::forbidden, "origin refused");
        const std::string user = c_.user_of(req);
        if (user.empty()) return refuse(req, http::status::unauthorized, "log in first");
        Device* d = nullptr;
        if (target && target->segments.size() == 3 && target->segments[0] == "ws" &&
            target->segments[1] == "devices")
            d = c_.fleet->find(target->segments[2]);
        if (!d) return refuse(req, http::status::not_found, "no such device");
        lowest().expires_never();
        std::make_shared<LiveSession<Stream>>(c_, std::move(stream_), *d, user)
            ->start(std::move(req));
    }

    Console& c_;
    Stream stream_;
    std::string remote_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool watching_ = false; // a watch() read is outstanding
    bool answered_ = false; // the current request's response has been written
};

class Listener : public std::enable_shared_from_this<Listener> {
  public:
    Listener(Console& c, net::io_context& io, ssl::context* tls)
        : c_(c), io_(io), tls_(tls), acceptor_(io) {}

    bool open(const tcp::endpoint& at, std::string& why) {
        beast::error_code ec;
        acceptor_.open(at.protocol(), ec);
        if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(at, ec);
        if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
        if (ec) why = ec.message();
        return !ec;
    }

    void accept() {
        acceptor_.async_accept(net::make_strand(io_),
                               beast::bind_front_handler(&Listener::on_accept, shared_from_this()));
    }

  private:
    void on_accept(beast::error_code ec, tcp::socket socket) {
        if (!ec) {
            beast::error_code e2;
            const auto peer = socket.remote_endpoint(e2);
            const std::string remote = e2 ? std::string("?") : peer.address().to_string();
            if (tls_) {
                using S = beast::ssl_stream<beast::tcp_stream>;
                auto stream = std::make_shared<S>(beast::tcp_stream(std::move(socket)), *tls_);
                beast::get_lowest_layer(*stream).expires_after(std::chrono::seconds(30));
                stream->async_handshake(
                    ssl::stream_base::server, [this, stream, remote](beast::error_code hec) {
                        if (hec) return;
                        std::make_shared<HttpSession<S>>(c_, std::move(*stream), remote)->start();
                    });
            } else {
                std::make_shared<HttpSession<beast::tcp_stream>>(
                    c_, beast::tcp_stream(std::move(socket)), remote)
                    ->start();
            }
        }
        accept();
    }

    Console& c_;
    net::io_context& io_;
    ssl::context* tls_;
    tcp::acceptor acceptor_;
};

} // namespace

bool serve(Console& c, int threads, std::string& why) {
    net::io_context io(threads);
    std::optional<ssl::context> tls;
    if (c.settings.tls) {
        tls.emplace(ssl::context::tls_server);
        tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1);
        beast::error_code ec;
        tls->use_certificate_chain_file(c.settings.in_state(c.settings.certificate), ec);
        if (!ec)
            tls->use_private_key_file(c.settings.in_state(c.settings.key), ssl::context::pem, ec);
        if (ec) {
            why = "TLS: " + ec.message();
            return false;
        }
    }
    beast::error_code ec;
    const auto address = net::ip::make_address(c.settings.listen, ec);
    if (ec) {
        why = "bad listen address " + c.settings.listen;
        return false;
    }
    auto listener = std::make_shared<Listener>(c, io, tls ? &*tls : nullptr);
    if (!listener->open({address, c.settings.port}, why)) return false;
    listener->accept();
    net::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&io](beast::error_code, int) { io.stop(); });
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& t : pool)
        t.join();
    return true;
}

} // namespace orv::web
