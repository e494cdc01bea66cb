// The live view's messages on any bytes: the first four give the device screen's width and
// height (1 to 4096), the rest is the message. An accepted pointer event always lies on the
// screen and carries a mouse code; a key carries a key code; a paste is within its bound.
#include "web/client_message.h"

#include "link/commands.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int width = 1 + (data[0] | (data[1] << 8)) % 4096;
    const int height = 1 + (data[2] | (data[3] << 8)) % 4096;
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
    const auto m = orv::web::read_client_message(text, width, height);
    if (!m) return 0;
    using Kind = orv::web::ClientMessage::Kind;
    if (m->kind == Kind::paste && (m->text.empty() || m->text.size() > orv::web::kMaxPasteText))
        std::abort();
    if (m->kind != Kind::input) return 0;
    const uint8_t code = m->event.code;
    if (orv::link::is_input_code(code) && !orv::link::is_key_code(code)) {
        if (m->event.x() >= width || m->event.y() >= height) std::abort();
    } else if (code != orv::link::kKeyDown && code != orv::link::kKeyUp) {
        std::abort();
    }
    return 0;
}
