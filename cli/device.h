// orv speaks to a device through the client core: its session (handshake, requests) over a byte
// stream that the platform files open (platform_posix.cpp, platform_win.cpp).
#pragma once

#include "cli/outcome.h"
#include "client/byte_stream.h"
#include "client/device_text.h"
#include "client/session.h"

namespace orv::cli {

using client::ByteStream;
using client::DeviceSession;
using client::Io;

using client::append_utf8;
using client::check_device_path;
using client::device_path;
using client::device_text;
using client::device_to_utf8;
using client::fold_name;
using client::next_code_point;
using client::utf8_to_device;

} // namespace orv::cli
