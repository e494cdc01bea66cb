// Serial port set-up for the link (see com_port.h).
#include "win/com_port.h"

namespace orv::win {

// Prepares an open serial port: configure_com_port sizes the queues, calls set_com_line when
// asked, then sets time-outs and modem lines, and its result reflects the line step alone. The DCB
// is read from the port before it is changed, so fields not assigned here keep their values.
bool set_com_line(HANDLE port) {
    PurgeComm(port, PURGE_TXCLEAR | PURGE_RXCLEAR);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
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
    return SetCommState(port, &dcb) != 0;
}

bool configure_com_port(HANDLE port, const ComPortSetup& setup) {
    SetupComm(port, setup.queue_bytes, setup.queue_bytes);
    bool line_ok = !setup.set_line || set_com_line(port);
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = 100;
    t.ReadTotalTimeoutMultiplier = 1;
    // A read of 500 bytes may take 500 + 1000 = 1500 ms in total.
    t.ReadTotalTimeoutConstant = 1000;
    // Left at zero, both write fields mean that writes have no time-out.
    if (setup.write_timeout) {
        t.WriteTotalTimeoutMultiplier = 1;
        t.WriteTotalTimeoutConstant = 1000;
    }
    SetCommTimeouts(port, &t);
    if (setup.raise_modem_lines) {
        EscapeCommFunction(port, SETDTR);
        EscapeCommFunction(port, SETRTS);
    }
    return line_ok;
}

} // namespace orv::win
