// The transfer dialog's readable line: sizes and rate in KB, MB and GB, and the estimate.
#include <gtest/gtest.h>

#include "viewer/explorer/progress_text.h"

using namespace orv::explorer;

TEST(ProgressText, SizesInTheUnitsAPersonReads) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {48594944, "46.3 MB"},
        {120000000, "114.4 MB"},
        {5368709120ull, "5.00 GB"},
    };
    for (auto [bytes, text] : cases)
        EXPECT_EQ(readable_size(bytes), text) << bytes;
}

TEST(ProgressText, WholeJobRateAndEstimate) {
    orv::client::ProgressView v;
    v.total_shown = true;
    v.bytes_done = 48594944, v.total_bytes = 120000000;
    v.rate = 16198314, v.minutes = 0, v.seconds = 4;
    EXPECT_EQ(readable_progress(v), "46.3 MB of 114.4 MB at 15.4 MB/s, about 0:04 left");
    // Before a rate is known, and a job whose total is not known yet (the file's figures).
    orv::client::ProgressView first;
    first.file_bytes = 0, first.file_size = 2048;
    EXPECT_EQ(readable_progress(first), "0 B of 2.0 KB, estimating");
}
