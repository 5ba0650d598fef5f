// The figures of a run: each printed as it is taken, and all of them on the run's last line,
// "RESULT name=value ...", which run.sh reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fanout {

class Report {
  public:
    void Figure(const char* name, double value, const char* format);
    void PrintResult() const;

  private:
    std::string result_;
};

struct Latencies {
    std::vector<int64_t> ns;

    double Percentile(double p) const {
        if (ns.empty()) return 0;
        std::vector<int64_t> sorted = ns;
        std::sort(sorted.begin(), sorted.end());
        size_t at = static_cast<size_t>(p * static_cast<double>(sorted.size()) + 0.999999);
        at = std::clamp<size_t>(at, 1, sorted.size()) - 1;
        return static_cast<double>(sorted[at]) / 1e6;
    }
    size_t Over(int64_t limit) const {
        return static_cast<size_t>(
            std::count_if(ns.begin(), ns.end(), [&](int64_t v) { return v > limit; }));
    }
};

}  // namespace fanout
