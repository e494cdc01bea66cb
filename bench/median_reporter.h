// The console reporter of the benches that judge ratios: it keeps every repetition's CPU time per
// iteration, so a verdict rests on the median of the repetitions rather than on whichever ran last.
// Under --benchmark_report_aggregates_only only the aggregates arrive; their median is used then.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace orv::bench {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                times_[r.benchmark_name()].push_back(r.GetAdjustedCPUTime());
            else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                aggregate_[r.run_name.str()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median CPU time of the named benchmark's repetitions, or 0 when it did not run.
    double median(const std::string& name) const {
        const auto t = times_.find(name);
        if (t != times_.end() && !t->second.empty()) {
            std::vector<double> v = t->second;
            std::sort(v.begin(), v.end());
            const size_t n = v.size();
            return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        }
        const auto a = aggregate_.find(name);
        return a != aggregate_.end() ? a->second : 0;
    }

    size_t repetitions(const std::string& name) const {
        const auto t = times_.find(name);
        return t != times_.end() ? t->second.size() : 0;
    }

  private:
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> aggregate_;
};

} // namespace orv::bench
