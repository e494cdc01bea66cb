// The transfer dialog's line of our own under its figures in bytes: the same progress in the
// units a person reads ("46.3 MB of 114.4 MB at 15.4 MB/s, about 0:04 left"). Pure; any thread.
#pragma once

#include "client/transfer_progress.h"

#include <cstdint>
#include <string>

namespace orv::explorer {

using client::ProgressView;

// 512 B, 47.5 KB, 46.3 MB, 1.25 GB: bytes below a kilobyte, then one decimal (two for GB).
std::string readable_size(uint64_t bytes);

// The whole job's bytes (the file's while the total is unknown), the rate and the estimate;
// "estimating" until a rate is known.
std::string readable_progress(const client::ProgressView& v);

} // namespace orv::explorer
