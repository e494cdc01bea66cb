// The progress dialog's figures: lines, bars, rate and estimate, large totals included.
#include "client/transfer_progress.h"

#include <gtest/gtest.h>

namespace orv::client {
namespace {

ProgressSnapshot at(uint64_t done, uint64_t total, uint32_t index = 0, uint32_t count = 1) {
    ProgressSnapshot s;
    s.file_count = 3;
    s.current_file = 1;
    s.file_size = 100000;
    s.chunk_index = index;
    s.chunk_count = count;
    s.bytes_done = done;
    s.total_bytes = total;
    return s;
}

TEST(ProgressView, NothingBeforeTheFirstChunkPlan) {
    EXPECT_FALSE(progress_view(at(0, 100, 0, 0), 5000).shown);
}

TEST(ProgressView, FilesBytesAndBars) {
    const ProgressView v = progress_view(at(500, 1000, 2, 4), 0);
    EXPECT_TRUE(v.shown);
    EXPECT_EQ(v.file_number, 2u);
    EXPECT_EQ(v.file_count, 3u);
    EXPECT_EQ(v.file_bytes, 65536u);
    EXPECT_EQ(v.file_size, 100000u);
    EXPECT_EQ(v.file_percent, 50u);
    EXPECT_TRUE(v.total_shown);
    EXPECT_EQ(v.total_percent, 50u);
    EXPECT_FALSE(progress_view(at(0, 0), 1000).total_shown);
    // The bytes line never runs past the file's size on its last, shorter chunk.
    EXPECT_EQ(progress_view(at(0, 1, 4, 4), 0).file_bytes, 100000u);
}

TEST(ProgressView, LargeTotalsNeitherOverflowNorGoBackwards) {
    struct Case {
        uint64_t done, total;
        uint32_t percent;
    } cases[] = {{10'000'000, 20'000'000, 50},       {19'999'999, 20'000'001, 99},
                 {21'474'837, 2'147'483'647, 1},     {2'147'483'647, 2'147'483'647, 100},
                 {3'000'000'000, 4'000'000'000, 75}, {6'000'000'000, 6'000'000'000, 100},
                 {7'000'000'000, 6'000'000'000, 100}};
    for (const Case& c : cases) {
        const ProgressView v = progress_view(at(c.done, c.total), 1000);
        EXPECT_EQ(v.total_percent, c.percent) << c.done << " of " << c.total;
        EXPECT_EQ(v.bytes_done, c.done);
    }
}

TEST(ProgressView, RateAndEstimate) {
    struct Case {
        uint64_t done, total, elapsed_ms, rate, minutes;
        uint32_t seconds;
    } cases[] = {
        {0, 1000, 0, 0, 0, 0},          // no rate yet: no estimate
        {1000, 61000, 1, 1000, 1, 0},   // elapsed rounds up to one second
        {3000, 3000, 2500, 1000, 0, 0}, // 2.5 s counts as 3
        {100'000'000, 400'000'000, 10'000, 10'000'000, 0, 30},
        {5'000'000'000, 6'000'000'000, 100'000, 50'000'000, 0, 20},
        {1, 7201, 1000, 1, 120, 0},
    };
    for (const Case& c : cases) {
        const ProgressView v = progress_view(at(c.done, c.total), c.elapsed_ms);
        EXPECT_EQ(v.rate, c.rate) << c.done;
        EXPECT_EQ(v.minutes, c.minutes) << c.done;
        EXPECT_EQ(v.seconds, c.seconds) << c.done;
    }
}

} // namespace
} // namespace orv::client
