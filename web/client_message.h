// What the live view's page sends over its WebSocket, read into device input.
//
// Each message is one JSON object of at most kMaxClientMessage bytes:
//   {"t":"down"|"up"|"move"|"dbl"|"rdown"|"rup", "x":X, "y":Y, "scale":S, "rot":R}
//       a pointer event at (X, Y) in the page's canvas, drawn at scale S and rotation R; the
//       console maps it to the device pixel under it with the device window's own mapping
//   {"t":"key"|"keyup", "vk":VK}      a Windows virtual-key code (the page translates keys)
//   {"t":"paste", "text":TEXT}        at most kMaxPasteText bytes of text
//   {"t":"refresh"}                   the page wants the whole screen again
// Anything else, or a field out of range, is refused whole. Pure; any thread.
#pragma once
#include "link/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv::web {

inline constexpr size_t kMaxClientMessage = 16384;
inline constexpr size_t kMaxPasteText = 4096;

struct ClientMessage {
    enum class Kind { input, paste, refresh } kind = Kind::input;
    link::InputEvent event; // input: the event in device coordinates
    std::string text;       // paste
};

// `width` and `height` are the device screen's, for the mapping.
std::optional<ClientMessage> read_client_message(std::string_view text, int width, int height);

} // namespace orv::web
