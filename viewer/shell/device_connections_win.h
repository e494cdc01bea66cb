// Turning a stored definition into an open device window: the Connect command's single-instance
// rule and its dispatch to the flow of the definition's link kind, the slot preparation and window
// opening every flow shares, and inbound connections (the listening socket devices dial and the
// manager's 3-second poll of it, whose handshakes run on workers). GUI thread; flows run modally.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/res/app_messages.h"
#include "viewer/shell/definition_rules.h"
#include "viewer/shell/viewer_program_win.h"

namespace orv::shell {

// The links of every slot in use, as the single-instance rule compares them.
std::vector<OpenLink> open_links(const ViewerProgram& program);

// Connect for definition `index`: the single-instance message when its link is taken, else the
// flow of its kind, run to its end before this returns. A `note` says why in the connecting
// dialog (the kinds that connect through another dialog do without).
void connect_definition(ViewerProgram& program, HWND owner, uint32_t index,
                        const std::string& note = {});

// Reserves a slot and fills it from the definition (kind, port, the address of WAN and proxy
// definitions, scale and 16-colour); nullopt when all slots are taken. The slot stays reserved,
// so the inbound poll never takes it, until the caller opens its window or abandons it.
std::optional<uint32_t> prepare_slot(ViewerProgram& program, uint32_t index);

// Opens the device window of a handshaken slot with definition `index`'s settings (the title
// "<definition> - <device>"), starts its session thread last, and refreshes the Connections list
// selecting the definition. False (slot released) when the window could not be made.
bool open_definition_window(ViewerProgram& program, uint32_t index, uint32_t slot);

// The manager's message that a device window whose device went away has gone (the window's
// report waits in ViewerProgram::lost_links). wParam = lParam = 0.
inline constexpr UINT kMsgLinkLost = orv::app::kMsgFirstWindowMessage + 17;

// Queues a device window's report that its device went away and tells the manager.
void link_lost(ViewerProgram& program, const orv::window::LostLink& lost);
// The manager's answer to the queued reports, one at a time: the user is told which device went
// and why; a definition that connects by itself at start-up connects again at once (its
// connecting dialog says why), any other is offered a new connection; a device that dialled in
// is told to come back by dialling. Reports that come while one is answered wait their turn.
void answer_lost_links(ViewerProgram& program);

// Replaces the listening socket with one on `port`; false (no listening socket) on failure.
bool listen_inbound(ViewerProgram& program, uint32_t port);
// The manager's timer: accepts the devices waiting on the listening socket, greets each and hands
// each that answered to a handshake worker (handshake_run_win.h) that reports to the manager.
void poll_inbound(ViewerProgram& program);
// The manager's kMsgHandshakeDone for the device that dialled in on `slot`: its window opens with
// the first definition's settings at scale 1 in full colour, or the slot is given back.
void inbound_handshake_done(ViewerProgram& program, uint32_t slot);
// The manager's kMsgPasswordWanted for that device: "Password Required" over the manager.
void inbound_password_wanted(ViewerProgram& program, uint32_t slot);
// At the program's end: every inbound handshake still running is abandoned and waited for.
void end_inbound_handshakes(ViewerProgram& program);

} // namespace orv::shell
