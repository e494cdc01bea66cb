// SerialPort: the serial port handle shared by the GUI thread (open, close) and the session thread
// (reads and writes), and the opening of the server's COM and USB ports.
#include "link/server_transport_win.h"

#include <string>

namespace orv::link {

SerialPort::~SerialPort() {
    std::lock_guard<std::mutex> g(lock_);
    if (handle_) CloseHandle(handle_);
    handle_ = nullptr;
}

void SerialPort::close_locked() {
    if (!handle_) return;
    if (busy_) {
        closing_ = true;
        return;
    }
    CloseHandle(handle_);
    handle_ = nullptr;
    closing_ = false;
}

bool SerialPort::adopt(HANDLE h) {
    std::lock_guard<std::mutex> g(lock_);
    if (handle_ || !h || h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    closing_ = false;
    return true;
}

bool SerialPort::close() {
    std::lock_guard<std::mutex> g(lock_);
    close_locked();
    return handle_ == nullptr;
}

bool SerialPort::abort_and_close() {
    std::lock_guard<std::mutex> g(lock_);
    if (handle_) PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT);
    close_locked();
    return handle_ == nullptr;
}

bool SerialPort::held() const {
    std::lock_guard<std::mutex> g(lock_);
    return handle_ != nullptr;
}

bool SerialPort::open() const {
    std::lock_guard<std::mutex> g(lock_);
    return handle_ != nullptr && !closing_;
}

bool SerialPort::in_use() const {
    std::lock_guard<std::mutex> g(lock_);
    return busy_;
}

SerialPort::Use::Use(SerialPort& port) : port_(port) {
    std::lock_guard<std::mutex> g(port_.lock_);
    if (port_.handle_ && !port_.closing_ && !port_.busy_) {
        port_.busy_ = true;
        handle_ = port_.handle_;
    }
}

SerialPort::Use::~Use() {
    if (!handle_) return;
    std::lock_guard<std::mutex> g(port_.lock_);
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

bool set_com_line(HANDLE h) {
    PurgeComm(h, PURGE_TXCLEAR | PURGE_RXCLEAR);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(h, &dcb);
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = TRUE;
    return SetCommState(h, &dcb) != 0;
}

HANDLE open_server_serial_port(CommType kind, const wchar_t* name) {
    if (!is_handle_kind(kind) || !name || !*name) return nullptr;
    HANDLE h = CreateFileW(device_path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    SetupComm(h, 16384, 16384);
    if (kind == CommType::serial) set_com_line(h);
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 100;
    t.ReadTotalTimeoutMultiplier = 1;
    t.ReadTotalTimeoutConstant = 1000;
    SetCommTimeouts(h, &t);
    if (kind == CommType::serial) {
        // Ports without modem lines (and pseudo-terminals) refuse these; the link works anyway.
        EscapeCommFunction(h, SETDTR);
        EscapeCommFunction(h, SETRTS);
    }
    return h;
}

} // namespace orv::link
