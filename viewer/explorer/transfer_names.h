// The explorer moves files with the client core's transfer job (client/transfer_job.h): its
// chunk plan, progress record, channel and local files, under the explorer's own names.
#pragma once

#include "client/local_file_ops.h"
#include "client/transfer_channel.h"
#include "client/transfer_job.h"
#include "client/transfer_plan.h"
#include "client/transfer_progress.h"

namespace orv::explorer {

using Io = client::ChannelIo;

using client::chunk_count;
using client::chunk_raw_length;
using client::create_new_file;
using client::device_path_for;
using client::Direction;
using client::failure_summary;
using client::FileOutcome;
using client::FileResult;
using client::JobSettings;
using client::kBadDeviceHandle;
using client::kMaxChunkFailures;
using client::kMaxDevicePath;
using client::kTransferChunk;
using client::last_component;
using client::LocalFiles;
using client::LocalReader;
using client::LocalWriter;
using client::pack_chunk;
using client::progress_view;
using client::ProgressSnapshot;
using client::ProgressView;
using client::replace_file;
using client::StdioFiles;
using client::TransferChannel;
using client::TransferEntry;
using client::TransferJob;
using client::TransferProgress;
using client::unpack_chunk;

} // namespace orv::explorer
