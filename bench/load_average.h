#pragma once
// The system's load average over 1, 5 and 15 minutes, as /proc/loadavg gives it ("0.15 0.30
// 0.42"); the benchmarks print it next to their figures.

#include <string>

namespace velvica::bench {

std::string LoadAverage();

}  // namespace velvica::bench
