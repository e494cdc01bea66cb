// One session with a device server over a ByteStream: the handshake with its password and its
// bounds, and every request a client makes, each written whole and its reply read whole before
// the next request. orv, the relay's tools and the web console speak to devices through this.
//
// The handshake's bounds: a busy device may answer HELLO with PINGs, at most kMaxHelloPings of
// them and all within one time-out; a refused LOGIN may be answered up to kLoginDelayCapMs late,
// so that answer is waited for that much longer; every other reply within the time-out.
//
// Texts cross here: the client's UTF-8 goes out in the device's code page (a character it cannot
// hold is refused before anything is sent) and the device's names come back as UTF-8.
//
// Replies are bounded before they are read: a length or count the device announces is checked
// against its named limit (link/records.h) and a reply beyond it fails the session with a device
// error instead of being read. Methods return a Failure (empty on success); after a failure the
// stream may have lost its place, so callers end the session.
#pragma once

#include "client/byte_stream.h"
#include "client/outcome.h"
#include "link/capabilities.h"
#include "link/records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::client {

// What one LOGIN gave.
enum class LoginResult : uint8_t {
    accepted,
    refused,      // the device refused the password; another may be tried on this link
    refused_last, // refused, and the device closed the link after it: no more tries here
    no_answer,    // no status word within the time-out and the device's delay cap
    lost,         // the link failed or the device closed it before answering
};
// Sends one password (already in the device's code page, at most 31 bytes) as LOGIN and reads
// the device's answer; valid only during the PasswordSource's call.
using TryLogin = std::function<LoginResult(const std::string& device_text)>;
// A password step that asks its user between tries: tries passwords with `try_login` until the
// device accepts one (true) or the user gives up or no more tries are possible (false).
using PasswordSource = std::function<bool(const TryLogin& try_login)>;

// How a handshake ended, for a client that words each end itself.
enum class HandshakeOutcome : uint8_t {
    ok,
    not_answering, // an exchange ran out of time, or HELLO drew only PINGs
    refused,       // the peer answered, but not as a usable device (reply, block, screen)
    no_password,   // the device wants a password and none was accepted (or the user gave up)
    closed,        // the device closed the link during the password step
    failed,        // the link failed
};

// How the palette reply of the handshake is taken. `exact`: the marker is 0 or the changed
// marker and the entries come whole, or the handshake fails. `as_far_as_it_came`: any marker but
// 0 is followed by the entries, which are kept as far as they came, and no palette reply ends the
// handshake (a palette is colours only: a short one leaves the rest of the colours as they were).
enum class PaletteRule : uint8_t { exact, as_far_as_it_came };

class DeviceSession {
  public:
    DeviceSession(ByteStream& link, int timeout_ms) : link_(link), timeout_ms_(timeout_ms) {}

    // HELLO, GETDEVINFO, LOGIN when the device asks for a password, GETPALETTE below 16 bits.
    // `password` is empty when none was given; a device that needs one then fails with
    // kPasswordFailure.
    Failure handshake(const std::optional<std::string>& password);
    // The same steps with a password step that asks between tries (see PasswordSource; null:
    // none can be given); a screen no viewer shows is refused before the password step.
    Failure handshake(const PasswordSource& source, PaletteRule palette);
    // A client that repeats whole attempts itself (the viewer's connection flows, which probe
    // many ports) sends HELLO once on a serial line too and takes its first silence as the end.
    void send_hello_once() { hello_once_ = true; }
    // How the last handshake ended.
    HandshakeOutcome outcome() const { return outcome_; }
    // The device's name as it sent it, in its code page (info().name is UTF-8).
    const std::string& device_name_as_sent() const { return name_as_sent_; }
    // How long HELLO's answer is waited for on a network link, when shorter than the time-out: a
    // device held by another viewer never answers it, and a caller that shows that state soon
    // waits less for HELLO than for the replies after it. 0 (the default): the time-out.
    void set_hello_wait_ms(int ms) { hello_wait_ms_ = ms; }
    // After a failed handshake: whether HELLO itself went unanswered (a device in a session with
    // another viewer leaves a new connection waiting so).
    bool hello_silent() const { return hello_silent_; }
    // DISCONNECT: frees the device for the next viewer at once (a serial port is reopened).
    void disconnect();

    const link::DeviceInfoBlock& info() const { return info_; }
    const std::vector<link::PaletteEntry>& palette() const { return palette_; }

    Failure sysinfo(link::SysInfoReply& out);
    Failure list(const std::string& folder, std::vector<link::DirEntry>& out);
    Failure programs(std::vector<link::ProgramRecord>& out);
    Failure remove(const std::string& path);
    Failure rename(const std::string& from, const std::string& to);
    // What the device does beyond the catalogue (CAPABILITIES and a PING); asked once per
    // session and kept. A device that follows the catalogue alone gives version 0.
    Failure capabilities(link::LinkCapabilities& out);
    // NEWFOLDER: one folder whose parent exists; an existing name is a failure. Only a device
    // whose capabilities say it takes a path after NEWFOLDER is sent one; any other fails with
    // kDeviceFailure before anything is sent.
    Failure make_folder(const std::string& path);
    // Chooses tile frames (FRAMECODING) when the device's capabilities offer them; `chosen`
    // tells whether the device's frames are tile frames from now on. A device of the catalogue
    // alone is sent nothing after the capability question.
    Failure choose_tile_frames(bool& chosen);

    // Requests without a reply.
    Failure input(const link::InputEvent& e);
    Failure launch(const std::string& program);
    Failure paste(const std::string& text);
    Failure activate(uint32_t window);
    Failure kill(uint32_t process_id);
    Failure bare(uint8_t code); // a packet alone (RESET, SUSPEND, ...)

    // Frames: RESYNC (the ACK read), and one frame request whose header and payload land in
    // `frame` (at most 20 + payload_bound bytes).
    Failure resync();
    // PING and its ACK: the device has read every request before it.
    Failure ping();
    Failure frame(uint8_t request, size_t payload_bound, std::vector<uint8_t>& frame);

    // The byte stream and its silence limit, for exchanges run outside this class (the
    // transfer job).
    ByteStream& link() { return link_; }
    int timeout_ms() const { return timeout_ms_; }

    // The largest PASTE text the device's output buffer holds.
    size_t paste_limit() const;

  private:
    Failure send(const uint8_t* data, size_t n);
    Failure receive(uint8_t* data, size_t n, const char* what);
    Failure read_status(uint32_t& status, const char* what);
    Failure read_packet(uint8_t& code, const char* what);
    Failure login_reply();
    Failure run_handshake(const std::optional<std::string>* password, const PasswordSource* source,
                          PaletteRule palette);
    Failure hello();
    Failure password_step(const PasswordSource& source);
    LoginResult try_login(const std::string& device_text);
    Failure palette_as_far_as_it_came();
    Failure ended(HandshakeOutcome outcome, Failure f) {
        outcome_ = outcome;
        return f;
    }
    Failure ping_run(uint8_t& code);
    Failure path_request(uint8_t code, const std::string& path);

    ByteStream& link_;
    int timeout_ms_;
    int hello_wait_ms_ = 0;
    bool hello_silent_ = false;
    bool hello_once_ = false;
    HandshakeOutcome outcome_ = HandshakeOutcome::failed;
    std::string name_as_sent_;
    link::DeviceInfoBlock info_;
    std::optional<link::LinkCapabilities> capabilities_;
    std::vector<link::PaletteEntry> palette_;
};

// Checks a device path (in the device's code page) before it is sent: at most 255 characters (a
// counted text of 256 bytes with its zero) and no zero byte inside.
Failure check_device_path(const std::string& path);
// A client's UTF-8 text in the device's code page; a usage failure naming the first character it
// cannot hold. device_path checks the result as a path too.
Failure device_text(const std::string& utf8, std::string& out);
Failure device_path(const std::string& utf8, std::string& out);

} // namespace orv::client
