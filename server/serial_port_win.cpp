// SerialPort: the serial port handle shared by the GUI thread (open, close) and the session thread
// (reads and writes), and the opening of the server's COM and USB ports.
#include "server/server_transport_win.h"

#include <string>

#include "base/invariant.h"
#include "win/com_port.h"

namespace orv::link {

SerialPort::~SerialPort() {
    std::lock_guard<std::mutex> g(lock_);
    handle_.reset();
}

void SerialPort::close_locked() {
    if (!handle_) return;
    if (busy_) {
        closing_ = true;
        return;
    }
    handle_.reset();
    closing_ = false;
}

bool SerialPort::adopt(HANDLE h) {
    std::lock_guard<std::mutex> g(lock_);
    if (handle_ || !h || h == INVALID_HANDLE_VALUE) return false;
    handle_.reset(h);
    closing_ = false;
    return true;
}

bool SerialPort::close() {
    std::lock_guard<std::mutex> g(lock_);
    close_locked();
    return !handle_;
}

bool SerialPort::abort_and_close() {
    std::lock_guard<std::mutex> g(lock_);
    if (handle_) PurgeComm(handle_.get(), PURGE_TXABORT | PURGE_RXABORT);
    close_locked();
    return !handle_;
}

bool SerialPort::held() const {
    std::lock_guard<std::mutex> g(lock_);
    return handle_.valid();
}

bool SerialPort::open() const {
    std::lock_guard<std::mutex> g(lock_);
    return handle_.valid() && !closing_;
}

bool SerialPort::in_use() const {
    std::lock_guard<std::mutex> g(lock_);
    return busy_;
}

SerialPort::Use::Use(SerialPort& port) : port_(port) {
    std::lock_guard<std::mutex> g(port_.lock_);
    if (port_.handle_ && !port_.closing_ && !port_.busy_) {
        port_.busy_ = true;
        handle_ = port_.handle_.get();
    }
}

SerialPort::Use::~Use() {
    if (!handle_) return;
    std::lock_guard<std::mutex> g(port_.lock_);
    // Only this Use marked the port busy, and nothing closes a busy port.
    ORV_INVARIANT(port_.busy_ && port_.handle_.get() == handle_);
    port_.busy_ = false;
    if (port_.closing_) port_.close_locked();
}

bool SerialPort::Use::stopping() const {
    std::lock_guard<std::mutex> g(port_.lock_);
    return port_.closing_;
}

namespace {

// "COM%d:" as the settings name it, in the form CreateFile opens for every port number: the
// device namespace, without the colon (COM10 and above exist only there).
std::wstring device_path(const wchar_t* name) {
    std::wstring s = name;
    bool com = s.size() > 3 && _wcsnicmp(s.c_str(), L"COM", 3) == 0;
    if (!com) return s;
    if (s.back() == L':') s.pop_back();
    return LR"(\\.\)" + s;
}

} // namespace

HANDLE open_server_serial_port(CommType kind, const wchar_t* name) {
    if (!is_handle_kind(kind) || !name || !*name) return nullptr;
    win::Handle h(CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    if (!h) return nullptr;
    win::configure_com_port(h.get(), win::device_port_setup(kind == CommType::serial));
    return h.release();
}

} // namespace orv::link
