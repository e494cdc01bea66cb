// The viewer's request reader, the device greeting and the device table with its list reply.
#include "relay/relay_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client/connection_record.h"
#include "link/bytes.h"
#include "link/commands.h"
#include "link/packet.h"

namespace orv::relay {

// ---- viewer request ----

ViewerRequestReader::ViewerRequestReader(std::string_view secret) : secret_(secret) {}

// The exact number of bytes the next feed() must be given, and 0 once the request is decided. The
// length byte is checked before the secret step begins, so 0 never comes up while reading is still
// going on.
size_t ViewerRequestReader::need() const {
    if (result_ != Result::reading) return 0;
    switch (step_) {
    case Step::secret:
        return secret_length_;
    case Step::index:
        return 4;
    default:
        return 1;
    }
}

// Takes one piece of the request per call and moves to the next step. An unguarded attach is 1 + 4
// bytes; with a secret of 10 bytes it is 1 + 1 + 10 + 1 + 4. A piece of the wrong size refuses the
// request, which also keeps bytes[0] valid below. Once there is a result, further bytes are
// ignored.
void ViewerRequestReader::feed(std::span<const uint8_t> bytes) {
    if (result_ != Result::reading) return;
    if (bytes.size() != need()) {
        result_ = Result::refused;
        return;
    }
    switch (step_) {
    case Step::first:
        on_first(bytes[0]);
        break;
    case Step::secret_length:
        secret_length_ = bytes[0];
        // A length of 0 would make need() return 0 as if the request were finished; the upper
        // bound limits what the caller has to read for a secret.
        if (secret_length_ == 0 || secret_length_ > orv::client::kMaxProxySecret)
            result_ = Result::refused;
        else
            step_ = Step::secret;
        break;
    case Step::secret:
        // Without a configured secret whatever the viewer presents is accepted. The emptiness test
        // has to stay, since secret_matches() says false for an empty secret.
        if (!secret_.empty() && !secret_matches(bytes, secret_))
            result_ = Result::refused;
        else {
            secret_seen_ = true;
            step_ = Step::request;
        }
        break;
    case Step::request:
        on_request(bytes[0]);
        break;
    case Step::index:
        // The index is kept as received; DeviceTable::attach() does the range check.
        index_ = link::get_u32(bytes.data());
        result_ = Result::attach;
        break;
    }
}

// The first byte either introduces a secret or, when no secret is configured, is already the
// request itself.
void ViewerRequestReader::on_first(uint8_t b) {
    if (b == orv::client::kProxySecretIntro) {
        step_ = Step::secret_length;
        return;
    }
    if (!secret_.empty()) {
        result_ = Result::refused; // a guarded relay answers nothing before the secret
        return;
    }
    on_request(b);
}

void ViewerRequestReader::on_request(uint8_t b) {
    if (b == orv::client::kProxyListRequest)
        result_ = Result::list;
    else if (b == orv::client::kProxyAttachRequest)
        step_ = Step::index;
    else
        result_ = Result::refused;
}

// An empty or over-long configured secret matches nothing. The size difference seeds the result
// because the loop cannot see it: padding makes "ab" equal to "ab" plus a zero byte, and bytes of
// `given` past the maximum are not compared.
bool secret_matches(std::span<const uint8_t> given, std::string_view secret) {
    if (secret.empty() || secret.size() > orv::client::kMaxProxySecret) return false;
    // Fold every byte of both (padded to the longest) so the work does not depend on where they
    // first differ.
    uint8_t diff = uint8_t(given.size() != secret.size());
    for (size_t i = 0; i < orv::client::kMaxProxySecret; ++i) {
        uint8_t a = i < given.size() ? given[i] : 0;
        uint8_t b = i < secret.size() ? uint8_t(secret[i]) : 0;
        // Bits are only ever added, so one differing byte (0x41 ^ 0x43 = 0x02) keeps the result
        // nonzero to the end.
        diff |= uint8_t(a ^ b);
    }
    return diff == 0;
}

// ---- device greeting ----

namespace {

// One reply packet's bytes for the viewer's reply reader; a further byte it asks for (the tail of
// a packet that arrived late, or the byte a damaged one shifts) is counted, to be read next.
class ReplyBytes final : public link::ByteSource {
  public:
    explicit ReplyBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t read(uint8_t* buffer, size_t n) override {
        const size_t k = std::min(n, bytes_.size() - at_);
        std::memcpy(buffer, bytes_.data() + at_, k);
        at_ += k;
        // The shortfall is added up: with the packet used up, a request for 1 more byte returns 0
        // and raises wanted_ by 1.
        wanted_ += n - k;
        return k;
    }
    void purge_receive() override {}
    link::SourceKind kind() const override { return link::SourceKind::socket; }
    size_t wanted() const { return wanted_; }

  private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0, wanted_ = 0;
};

} // namespace

// Also 0 in the ask_info state: nothing more is read until the caller has sent its request and
// called info_asked().
size_t DeviceGreeting::need() const {
    if (result_ != Result::reading) return 0;
    switch (step_) {
    case Step::reply:
        return link::kPacketSize;
    case Step::reply_tail:
        return 1;
    case Step::info:
        return link::kDeviceInfoBlockSize;
    }
    return 0;
}

void DeviceGreeting::feed(std::span<const uint8_t> bytes) {
    if (result_ != Result::reading) return;
    if (bytes.size() != need()) return refuse("sent a torn answer");
    switch (step_) {
    case Step::reply: {
        ReplyBytes source(bytes);
        const uint8_t code = link::read_reply_packet(source);
        // The reader wanted more than this packet held. Its code is kept, and one more byte is
        // taken from the connection before the code is judged, so that the next packet starts at
        // its proper place.
        if (source.wanted() > 0) {
            pending_code_ = code;
            step_ = Step::reply_tail;
            return;
        }
        return on_reply(code);
    }
    case Step::reply_tail:
        // Only the arrival of the tail byte matters; its value is not looked at.
        return on_reply(pending_code_);
    case Step::info:
        if (!link::decode(bytes, info_)) return refuse("sent a damaged device information block");
        // Viewers copy these words into their slot before their own handshake.
        if (!link::device_screen_valid(info_)) return refuse("described a screen no viewer shows");
        result_ = Result::ready;
        return;
    }
}

void DeviceGreeting::on_reply(uint8_t code) {
    // Set first because the call may come from the tail step: if hello_ wants another reply,
    // need() must ask for a whole packet again.
    step_ = Step::reply;
    switch (hello_.feed(code)) {
    case link::HelloAnswer::State::reading:
        return;
    case link::HelloAnswer::State::accepted:
        result_ = Result::ask_info;
        return;
    case link::HelloAnswer::State::refused:
        return refuse(hello_.pings() > link::kMaxHelloPings ? "answered HELLO with PINGs only"
                                                            : "answered HELLO with something else");
    }
}

// Call after sending the information request; it reopens reading for the block. In any other state
// it does nothing, so a refused greeting stays refused.
void DeviceGreeting::info_asked() {
    if (result_ != Result::ask_info) return;
    result_ = Result::reading;
    step_ = Step::info;
}

void DeviceGreeting::refuse(const char* why) {
    result_ = Result::refused;
    refusal_ = why;
}

// ---- device table ----

std::optional<uint32_t> DeviceTable::add(uint32_t device_address) {
    // The lowest free place is taken, so an index is reused after remove() while the link id
    // changes. A full table gives nothing.
    for (uint32_t i = 0; i < orv::client::kMaxProxyRecords; ++i) {
        DeviceEntry& e = entries_[i];
        if (e.state != DeviceEntry::State::free) continue;
        e = DeviceEntry{};
        e.state = DeviceEntry::State::greeting;
        e.device_address = device_address;
        e.link_id = next_link_id_++;
        if (next_link_id_ == 0) next_link_id_ = 1; // 0 marks a blank record
        ++held_;
        return i;
    }
    return std::nullopt;
}

void DeviceTable::set_ready(uint32_t index, const link::DeviceInfoBlock& info) {
    DeviceEntry& e = entries_.at(index);
    // Only a greeting entry can become ready; a late call leaves a freed or attached place as it
    // is.
    if (e.state != DeviceEntry::State::greeting) return;
    e.info = info;
    if (e.info.name.empty()) {
        // Viewers hide records without a name; the device's address names it instead.
        char text[32];
        const uint32_t a = e.device_address;
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF,
                      a >> 24);
        e.info.name = text;
    }
    e.state = DeviceEntry::State::ready;
}

// The index comes from the viewer, so its range is checked before the entry is touched. A place
// that is still greeting counts as no device, just like a free one.
DeviceTable::Attach DeviceTable::attach(uint32_t index, uint32_t viewer_address) {
    if (index >= orv::client::kMaxProxyRecords) return Attach::no_device;
    DeviceEntry& e = entries_[index];
    if (e.state == DeviceEntry::State::attached) return Attach::taken;
    if (e.state != DeviceEntry::State::ready) return Attach::no_device;
    e.state = DeviceEntry::State::attached;
    e.viewer_address = viewer_address;
    // The byte counts start again for each viewer, as the list shows them for the current
    // attachment.
    e.to_device = e.to_viewer = 0;
    return Attach::accepted;
}

void DeviceTable::remove(uint32_t index) {
    DeviceEntry& e = entries_.at(index);
    // Removing a free place changes nothing; otherwise a second call would lower held_ twice for
    // one device.
    if (e.state == DeviceEntry::State::free) return;
    e = DeviceEntry{};
    --held_;
}

// Devices still greeting count too, so an address uses up its places before its devices are
// listed.
uint32_t DeviceTable::held_by(uint32_t device_address) const {
    uint32_t n = 0;
    for (const DeviceEntry& e : entries_)
        n += e.state != DeviceEntry::State::free && e.device_address == device_address;
    return n;
}

// A record's position is the index attach() takes, so gaps are sent as blank records rather than
// closed up. With places 0 and 3 listed, count is 4 and records 1 and 2 are blank. An empty table
// still sends one blank record.
std::vector<uint8_t> DeviceTable::list_reply() const {
    uint32_t count = 1;
    for (uint32_t i = 0; i < orv::client::kMaxProxyRecords; ++i) {
        auto s = entries_[i].state;
        if (s == DeviceEntry::State::ready || s == DeviceEntry::State::attached) count = i + 1;
    }
    std::vector<uint8_t> out(4 + size_t(count) * orv::client::kProxyRecordSize);
    link::put_u32(out.data(), count);
    for (uint32_t i = 0; i < count; ++i)
        encode_list_record(entries_[i], std::span<uint8_t, orv::client::kProxyRecordSize>(
                                            out.data() + 4 + i * orv::client::kProxyRecordSize,
                                            orv::client::kProxyRecordSize));
    return out;
}

void encode_list_record(const DeviceEntry& e,
                        std::span<uint8_t, orv::client::kProxyRecordSize> out) {
    client::ConnectionRecord r;
    // A greeting entry has no checked information yet, so it is encoded as blank, the same as a
    // free place.
    const bool listed =
        e.state == DeviceEntry::State::ready || e.state == DeviceEntry::State::attached;
    if (listed) {
        const link::DeviceInfoBlock& d = e.info;
        r.bpp = d.bpp;
        r.width = d.width;
        r.height = d.height;
        r.rotation = d.orientation;
        r.alt_bpp = d.alt_bpp;
        r.alt_width = d.alt_width;
        r.alt_height = d.alt_height;
        r.alt_rotation = d.alt_orientation;
        r.device_word = d.fixed_address;
        r.kind = client::LinkKind::wan;
        r.link = e.link_id;
        r.set_device_name(d.name);
        if (e.state == DeviceEntry::State::attached) {
            r.attached = 1;
            r.address = e.viewer_address;
            // Counted from the viewer's side: what went to the device is what the viewer sent.
            r.counters.bytes_sent = e.to_device;
            r.counters.bytes_received = e.to_viewer;
        }
    }
    client::encode(r, out);
}

} // namespace orv::relay
