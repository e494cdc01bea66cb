// The fleet: every device the console knows, each kept connected by a thread of its own.
//
// A device's thread connects, greets the device with the password the console keeps, and then
// asks for frames: about once a second while nobody watches it live (the wall's thumbnails), as
// fast as the device answers while a live view is open. Work from the web side (input, file and
// process requests, transfers) is queued to the thread and runs between two frames; its answer
// comes back through the callback the work carries. Rectangles go to the live views through
// their subscriptions. When the link drops the thread says so in the state and tries again.
// Threads: the public functions may be called from any thread; each device locks its own state.
#pragma once
#include "web/device_session.h"
#include "web/screen.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orv::web {

struct DeviceConfig {
    std::string name;
    std::string address;
    uint16_t port = 1899;
    std::string password;                 // kept by the console, never sent to a browser
    std::string reached = "address file"; // how the console reaches it, as the wall shows it
    // Through a relay: address and port are the relay's viewer side, `name` the device's name in
    // its list; the secret opens every connection to it.
    bool via_relay = false;
    std::string relay_secret;
};

struct RelayConfig {
    std::string name, address;
    uint16_t port = 1900;
    std::string secret; // kept by the console beside the device passwords
};

// The devices a relay holds now, as entries of the fleet; nothing with the reason when the relay
// cannot be listed.
std::optional<std::vector<DeviceConfig>> list_relay(const RelayConfig& relay, std::string& why);

// What the wall shows.
enum class DeviceState { connecting, connected, in_use, password_refused, not_answering };
const char* state_text(DeviceState s);

struct DeviceStatus {
    std::string id, name, reached;
    DeviceState state = DeviceState::connecting;
    std::string reason; // why it is not connected, in words
    int width = 0, height = 0, bpp = 0;
    uint64_t frames = 0;      // frames with changes received
    uint64_t frame_bytes = 0; // their bytes as the device sent them
    uint64_t sent_bytes = 0;  // rectangle messages made for live views
};

class Device {
  public:
    using Work = std::function<void(DeviceSession*)>; // null: the device is not connected
    using Sink = std::function<void(std::shared_ptr<const std::vector<uint8_t>>)>;

    Device(std::string id, DeviceConfig config);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    void start();
    void stop();
    DeviceStatus status() const;
    const DeviceConfig& config() const { return config_; }
    // A PNG of the screen, every `step`-th pixel; empty before the first frame.
    std::vector<uint8_t> png(int step) const;

    // Runs `work` on the device's thread between two frames.
    void post(Work work);
    // A live view: it receives the whole screen first, then every changed rectangle.
    uint64_t subscribe(Sink sink);
    void unsubscribe(uint64_t id);

  private:
    void run();
    void session(DeviceSession& s);
    void set_state(DeviceState st, std::string reason);
    void publish(std::shared_ptr<const std::vector<uint8_t>> msg);
    void run_work(DeviceSession* s);
    bool wait(std::chrono::milliseconds d); // false when stopping

    const std::string id_;
    const DeviceConfig config_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex lock_; // guards everything below
    std::condition_variable wake_;
    DeviceStatus status_;
    std::vector<uint8_t> rgba_;
    std::deque<Work> work_;
    std::map<uint64_t, Sink> sinks_;
    uint64_t next_sink_ = 1;
    bool want_whole_ = false; // a new subscriber waits for the whole screen
};

struct LanConfig; // web/lan_source.h

class Fleet {
  public:
    ~Fleet() { stop(); }
    void add(DeviceConfig config);
    void start();
    // Lists the relays every few seconds and takes each list (see take_relay_list).
    void watch_relays(std::vector<RelayConfig> relays);
    // What a relay lists now: each device it holds joins the fleet the first time it is listed,
    // and a device of this relay that the list no longer holds leaves the fleet (it is stopped,
    // and neither listed nor found again; a later list that holds it adds it anew).
    void take_relay_list(const std::string& relay, const std::vector<DeviceConfig>& listed);
    // Asks LAN discovery every interval; each device that answers for the first time joins the
    // fleet, unless one of the fleet is reached at its address already.
    void watch_lan(const LanConfig& lan);
    void stop();
    std::vector<DeviceStatus> statuses() const;
    Device* find(const std::string& id) const;

  private:
    Device* add_locked(DeviceConfig config);
    // Whether a device of the fleet is reached directly at address:port.
    bool reached_at(const std::string& address, uint16_t port) const;
    mutable std::mutex lock_; // guards the tables; the devices themselves stay where they are
    std::vector<std::unique_ptr<Device>> devices_;
    // Devices that left: stopped, and kept until the fleet ends, as a request or live view that
    // found one before it left may still hold it.
    std::vector<std::unique_ptr<Device>> retired_;
    std::map<std::string, Device*> from_relays_; // relay name + "\n" + device name
    size_t next_id_ = 1;
    bool started_ = false;
    std::thread watcher_, lan_watcher_;
    std::mutex watch_lock_;
    std::condition_variable watch_wake_;
    bool stopping_ = false;
};

} // namespace orv::web
