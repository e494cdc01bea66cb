// Invariant checks stay on with NDEBUG: a false condition reports itself and stops the process;
// a true one costs nothing visible.
#undef NDEBUG
#define NDEBUG 1
#include "base/invariant.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

int g_reported = 0;
void count_report(const char*) {
    ++g_reported;
}

TEST(Invariant, TrueConditionPassesSilently) {
    int calls = 0;
    ORV_INVARIANT(++calls == 1); // evaluated exactly once
    EXPECT_EQ(calls, 1);
}

TEST(Invariant, ReporterReceivesFailureReports) {
    FailureReporter before = set_failure_reporter(&count_report);
    report_failure("a test report");
    EXPECT_EQ(g_reported, 1);
    set_failure_reporter(before);
}

#if !defined(_WIN32) // on Windows the failure is a trap, which the death test cannot watch
TEST(InvariantDeathTest, FalseConditionStopsWithItsText) {
    EXPECT_DEATH(ORV_INVARIANT(2 + 2 == 5), "invariant failed: 2 \\+ 2 == 5 \\(.*invariant_test");
}
#endif

} // namespace
} // namespace orv
