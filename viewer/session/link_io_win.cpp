// Sending, receiving and the tolerant reply reader of the viewer's links.
#include "viewer/session/link_win.h"

#include <algorithm>

#include "viewer/res/app_messages.h"

namespace orv::session {

namespace {

constexpr size_t kPortPiece = 8192;

// Waits up to ms for the socket to have data (or a close) to read; false on a time-out.
bool wait_readable(SOCKET s, DWORD ms) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval tv{0, long(ms) * 1000};
    return select(0, &r, nullptr, nullptr, &tv) > 0;
}

} // namespace

size_t Link::send(const uint8_t* bytes, size_t n) {
    if (n == 0) return 0;
    const size_t sent = client::is_handle_kind(kind_) ? send_port(bytes, n) : send_socket(bytes, n);
    if (sent && counters_) counters_->bytes_sent.fetch_add(uint32_t(sent));
    return sent;
}

size_t Link::send_message(const uint8_t* bytes, size_t n) {
    std::lock_guard<std::mutex> hold(write_lock);
    return send(bytes, n);
}

bool Link::send_command(uint8_t code) {
    const auto packet = orv::link::command_packet(code);
    return send_message(packet.data(), packet.size()) == packet.size();
}

size_t Link::send_socket(const uint8_t* bytes, size_t n) {
    size_t done = 0;
    while (done < n && !aborted_) {
        const int piece = int(std::min<size_t>(n - done, 1u << 30));
        const int r = ::send(socket_.get(), reinterpret_cast<const char*>(bytes + done), piece, 0);
        if (r > 0) {
            done += size_t(r);
        } else if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
            orv::win::wait_writable(socket_.get(), 5);
        } else {
            return 0;
        }
    }
    return done == n ? n : 0;
}

size_t Link::send_port(const uint8_t* bytes, size_t n) {
    size_t done = 0;
    while (done < n) {
        const DWORD piece = DWORD(std::min(n - done, kPortPiece));
        DWORD wrote = 0;
        if (!WriteFile(port_.get(), bytes + done, piece, &wrote, nullptr)) {
            DWORD errors = 0;
            ClearCommError(port_.get(), &errors, nullptr);
            return 0;
        }
        done += wrote;
        Sleep(1);
        if (wrote == 0) return 0; // the write time-out passed
    }
    return n;
}

Link::Exchange::Exchange(Link& link, DWORD ms) : link_(link) {
    link_.in_exchange_ = true;
    link_.silent_ = false;
    link_.deadline_ = GetTickCount() + (ms ? ms : link_.silence_limit_ms());
}

Link::Exchange::~Exchange() {
    link_.in_exchange_ = false;
}

void Link::Exchange::extend(DWORD ms) {
    link_.deadline_ += ms;
}

bool Link::past_deadline() {
    if (!in_exchange_ || int32_t(GetTickCount() - deadline_) < 0) return false;
    silent_ = true;
    return true;
}

DWORD Link::until_deadline(DWORD at_most) {
    if (!in_exchange_) return at_most;
    const int32_t left = int32_t(deadline_ - GetTickCount());
    return left <= 0 ? 0 : std::min<DWORD>(DWORD(left), at_most);
}

size_t Link::receive(uint8_t* buffer, size_t n) {
    if (n == 0) return 0;
    return client::is_handle_kind(kind_) ? receive_port(buffer, n) : receive_socket(buffer, n);
}

size_t Link::receive_socket(uint8_t* buffer, size_t n) {
    size_t got = 0;
    uint32_t idle = 0;
    while (got < n) {
        if (aborted_) return 0;
        const int want = int(std::min<size_t>(n - got, 1u << 30));
        const int r = recv(socket_.get(), reinterpret_cast<char*>(buffer + got), want, 0);
        if (r > 0) {
            got += size_t(r);
            idle = 0;
            if (got < n && past_deadline()) break;
            continue;
        }
        if (r == 0) {
            peer_closed();
            return 0;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) return 0;
        if (past_deadline()) break;
        // Nothing yet: one idle round is a 10 ms wait that ends early when data comes.
        if (!wait_readable(socket_.get(), until_deadline(10)) && ++idle >= idle_limit_) {
            silent_ = in_exchange_;
            break;
        }
    }
    if (counters_) counters_->bytes_received.fetch_add(uint32_t(got));
    return got;
}

size_t Link::receive_port(uint8_t* buffer, size_t n) {
    if (!port_.valid()) {
        Sleep(5);
        return 0;
    }
    size_t got = 0;
    bool first_phase = true;
    while (got < n && !aborted_) {
        const size_t missing = n - got;
        if (first_phase && missing < kPortPiece) first_phase = false;
        const DWORD piece = DWORD(first_phase ? kPortPiece : std::min<size_t>(missing, 1u << 30));
        DWORD read = 0;
        if (!ReadFile(port_.get(), buffer + got, piece, &read, nullptr)) {
            DWORD errors = 0;
            ClearCommError(port_.get(), &errors, nullptr);
            if (first_phase) {
                first_phase = false;
                continue;
            }
            break;
        }
        // The port's read time-out passed without data.
        if (read == 0) {
            silent_ = in_exchange_;
            return got;
        }
        got += read;
        if (got < n && past_deadline()) break;
    }
    if (counters_) counters_->bytes_received.fetch_add(uint32_t(got));
    return got;
}

bool Link::closes_within(DWORD ms) {
    if (client::is_handle_kind(kind_) || !socket_.valid() || !wait_readable(socket_.get(), ms))
        return false;
    char probe = 0;
    return recv(socket_.get(), &probe, 1, MSG_PEEK) == 0;
}

void Link::discard_pending(DWORD quiet_ms) {
    uint8_t sink[4096];
    if (client::is_handle_kind(kind_)) {
        Sleep(quiet_ms);
        if (port_.valid()) PurgeComm(port_.get(), PURGE_RXCLEAR);
        return;
    }
    for (int round = 0; round < 200 && !aborted_; ++round) {
        if (!wait_readable(socket_.get(), quiet_ms)) return;
        const int r = recv(socket_.get(), reinterpret_cast<char*>(sink), sizeof sink, 0);
        if (r == 0) {
            peer_closed();
            return;
        }
        if (r < 0 && WSAGetLastError() != WSAEWOULDBLOCK) return;
        if (r > 0 && counters_) counters_->bytes_received.fetch_add(uint32_t(r));
    }
}

void Link::peer_closed() {
    if (HWND w = window_.load()) PostMessageW(w, orv::app::kMsgPeerGone, orv::app::kPeerClosed, 0);
}

orv::link::SourceKind Link::kind() const {
    if (kind_ == client::LinkKind::com) return orv::link::SourceKind::com_port;
    if (kind_ == client::LinkKind::usb) return orv::link::SourceKind::usb_port;
    return orv::link::SourceKind::socket;
}

} // namespace orv::session
