// The relay's protocol logic, apart from any socket: the viewer's opening request, the device
// table with its list reply, and the relay's own short introduction to a device that dials in.
//
// The bytes, the record and the limits of the exchange are the client core's
// (client/proxy_exchange.h): a list request answered with a count and that many connection
// records, an attach request answered with one byte. The index a viewer sends is a position in
// the list it was given, so the list keeps every device at its table position (free positions
// are blank records, which viewers skip).
//
// An optional shared secret guards the relay: a viewer then opens with 'K', a length byte (1 to
// 64) and the secret, before its request. A relay without a secret reads and ignores such a
// preamble, so viewers set up with a secret still reach an open relay.
//
// Everything here is single-threaded: the relay's event loop owns one table and one reader per
// viewer connection.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/proxy_exchange.h"
#include "link/handshake_rules.h"
#include "link/records.h"

namespace orv::relay {

// ---- the viewer's opening request ----

// Reads the request in pieces whose sizes it states, so the caller never reads past the request
// into the bytes that follow an attach (the viewer's handshake, relayed to the device).
class ViewerRequestReader {
  public:
    enum class Result { reading, list, attach, refused };

    // An empty secret lets every viewer in.
    explicit ViewerRequestReader(std::string_view secret);
    // Exactly how many bytes the next feed must carry; 0 once the request is complete or refused.
    size_t need() const;
    // Takes exactly need() bytes (anything else refuses the request).
    void feed(std::span<const uint8_t> bytes);
    Result result() const { return result_; }
    // The next feed carries the secret itself (the relay may hold it back to slow guessing).
    bool at_secret() const { return result_ == Result::reading && step_ == Step::secret; }
    // The record index of an attach request.
    uint32_t index() const { return index_; }

  private:
    enum class Step { first, secret_length, secret, request, index };
    void on_first(uint8_t b);
    void on_request(uint8_t b);

    std::string secret_;
    Step step_ = Step::first;
    size_t secret_length_ = 0;
    bool secret_seen_ = false;
    Result result_ = Result::reading;
    uint32_t index_ = 0;
};

// Compares without stopping at the first difference, so timing does not spell out the secret.
bool secret_matches(std::span<const uint8_t> given, std::string_view secret);

// ---- the device's introduction ----

// The relay greets a device that has dialled in as a viewer's handshake does, so that it lists
// the devices a viewer accepts: HELLO and its answer (ACK, or a capped run of PINGs and the reply
// that ends it: link/handshake_rules.h), then GETDEVINFO, sent only once that answer is in, and
// the 332-byte device information, whose screen must pass the viewer's rule. The viewer that
// attaches later runs its own handshake (HELLO restarts the device's session). Like the request
// reader, it asks for the exact size of each next piece, so nothing is read past the greeting.
class DeviceGreeting {
  public:
    enum class Result {
        reading,  // feed need() more bytes
        ask_info, // send GETDEVINFO, then call info_asked()
        ready,    // info() holds the device's information
        refused,  // refusal() says why
    };

    size_t need() const;
    // Takes exactly need() bytes (anything else refuses the device).
    void feed(std::span<const uint8_t> bytes);
    void info_asked();
    Result result() const { return result_; }
    const link::DeviceInfoBlock& info() const { return info_; }
    const char* refusal() const { return refusal_; }

  private:
    enum class Step { reply, reply_tail, info };
    void on_reply(uint8_t code);
    void refuse(const char* why);

    Step step_ = Step::reply;
    Result result_ = Result::reading;
    link::HelloAnswer hello_;
    uint8_t pending_code_ = 0; // a reply whose stray byte is still to be dropped
    link::DeviceInfoBlock info_;
    const char* refusal_ = "";
};

// ---- the device table ----

struct DeviceEntry {
    enum class State { free, greeting, ready, attached };
    State state = State::free;
    uint32_t link_id = 0;        // non-zero while the position is held: the record's link word
    uint32_t device_address = 0; // IPv4, first octet in the lowest byte
    uint32_t viewer_address = 0; // the attached viewer's, same order
    link::DeviceInfoBlock info;
    uint32_t to_device = 0, to_viewer = 0; // bytes relayed in the current attachment
};

class DeviceTable {
  public:
    enum class Attach { accepted, taken, no_device };

    // Holds a position for a device that has just dialled in (the lowest free one); none when
    // all 256 are held. Not listed until ready.
    std::optional<uint32_t> add(uint32_t device_address);
    // The device answered the greeting: listed from now on.
    void set_ready(uint32_t index, const link::DeviceInfoBlock& info);
    // A viewer asks for the device at `index` (a position of the list).
    Attach attach(uint32_t index, uint32_t viewer_address);
    // The device's connection has ended (whatever the reason): the position is free.
    void remove(uint32_t index);
    const DeviceEntry& entry(uint32_t index) const { return entries_.at(index); }
    DeviceEntry& entry(uint32_t index) { return entries_.at(index); }
    uint32_t held() const { return held_; }
    // Positions held (greeting, ready or attached) by devices from this address.
    uint32_t held_by(uint32_t device_address) const;

    // The list reply: a u32 count and count records, one per position up to the last listed
    // device (at least one, so that an empty relay shows an empty list rather than an error).
    std::vector<uint8_t> list_reply() const;

  private:
    std::array<DeviceEntry, orv::client::kMaxProxyRecords> entries_{};
    uint32_t held_ = 0;
    uint32_t next_link_id_ = 1;
};

// The 384-byte record of one table position as a viewer's list shows it: screen description,
// name and device word from the device's information; kind WAN (a device on a TCP link), the
// link word, the attached flag and the attached viewer's address. A position that is not ready
// (free or still greeting) is a blank record.
void encode_list_record(const DeviceEntry& e,
                        std::span<uint8_t, orv::client::kProxyRecordSize> out);

} // namespace orv::relay
