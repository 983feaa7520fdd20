#pragma once
// Resident memory, thread count and open descriptors of a process, read from /proc, and a
// series of such samples over a long run with its summary: first, last, largest and the
// slope of a least-squares line through the samples.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace velvica::bench {

struct ProcessSample {
    double at = 0.0;               // the moment of the sample, in the series' unit (s, change...)
    std::int64_t residentKb = -1;  // VmRSS; -1 when it could not be read
    int threads = -1;              // Threads
    int descriptors = -1;          // entries of /proc/PID/fd
    bool Valid() const { return residentKb >= 0 && threads >= 0 && descriptors >= 0; }
};

// One sample of `pid` (0 for this process) taken now; `at` as given.
ProcessSample SampleProcess(pid_t pid, double at);

// The least-squares slope of `values` against `at`, in value units per `at` unit; 0 with
// fewer than two points.
double Slope(const std::vector<double>& at, const std::vector<double>& values);

class SampleSeries {
public:
    // `unit` names what `at` counts ("min", "change"), for the printed table.
    explicit SampleSeries(std::string unit) : unit_(std::move(unit)) {}

    void Add(const ProcessSample& sample) { samples_.push_back(sample); }
    const std::vector<ProcessSample>& Samples() const { return samples_; }
    bool Empty() const { return samples_.empty(); }

    // Prints one line per sample: at, RSS in MiB, threads, descriptors.
    void PrintTable(std::FILE* out) const;

    // "RSS first F MiB, last L MiB, max M MiB, slope S MiB/<unit>; threads ..., descriptors ..."
    // over the samples from `from` on (all when `from` is before the first).
    std::string Summary(double from = -1e300) const;

    // The largest change of thread count and of descriptor count between any two samples from
    // `from` on: 0 when they stayed flat.
    int ThreadSpread(double from = -1e300) const;
    int DescriptorSpread(double from = -1e300) const;

    // Slope of the resident memory in MiB per unit over the samples from `from` on.
    double ResidentSlopeMib(double from = -1e300) const;

private:
    std::vector<ProcessSample> From(double from) const;

    std::string unit_;
    std::vector<ProcessSample> samples_;
};

}  // namespace velvica::bench
