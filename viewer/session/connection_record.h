// The viewer's slot record is the client core's connection record (client/connection_record.h):
// the session engine uses its names as its own.
#pragma once

#include "client/connection_record.h"

namespace orv::session {

using client::ConnectionRecord;
using client::is_handle_kind;
using client::kConnectionRecordSize;
using client::kDeviceNameCapacity;
using client::kLinkKindCount;
using client::LinkCounters;
using client::LinkKind;

} // namespace orv::session
