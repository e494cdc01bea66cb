// What the connecting dialog tells the user about its tries, in two lines of its own under the
// fixed texts: what the attempt tried (the address and port, or the port) with its number, and
// why the last attempt failed with the time to the next. The dialog turns the link's and the
// handshake's results into a ConnectFailure; the texts are built here. Portable, pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv::shell {

enum class ConnectFailure : uint8_t {
    none,
    unavailable,     // the kind of link cannot be used on this PC
    port_missing,    // no such COM or USB serial port
    port_in_use,     // another program holds the port
    port_failed,     // the port exists but could not be opened or set up
    refused,         // nothing listens for viewers at the address
    no_answer,       // the address did not answer the connect
    unreachable,     // no route to the address
    silent_device,   // the link came up, but the device did not answer (busy, or hung)
    unusable_device, // the device answered, but not as one the viewer can show
    no_password,     // the device wants a password and none was given
    device_closed,   // the device closed the link (after wrong passwords, or its login time)
    link_failed,     // anything else on the way
};

// "Attempt 3: 198.18.0.13, port 1899", "Attempt 1: COM5": `kind` is the definition's link kind,
// `address` an IPv4 address as in_addr.s_addr (first octet in the lowest byte), `port` the TCP
// port for the socket kinds and the port number for COM and USB.
std::string attempt_text(uint32_t attempt, uint32_t kind, uint32_t address, uint32_t port);

// "Last try: refused (nothing listens for viewers there). Next try in 27 s."
std::string failure_text(ConnectFailure failure, uint32_t kind, uint32_t seconds_to_next);

// What the manager says when a device window closed because its device went away: which device,
// why, and the way back. `silent`: it stopped answering (else it closed the link); `dialled_in`:
// it comes back by dialling again, so nothing is offered (else the text asks to connect again).
std::string lost_link_text(std::string_view device, bool silent, bool dialled_in);
// The connecting dialog's first line when a definition that connects by itself reconnects after
// its link was lost.
std::string lost_link_note(bool silent);

} // namespace orv::shell
