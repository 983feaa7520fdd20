/*
 * Reads a process's resident memory, thread count and descriptor count from /proc and condenses a
 * series of such samples into a table, spreads, a slope and a one-line summary. The figures all go
 * through From(), which drops invalid samples and those before a start time, so a warm-up can be
 * left out; PrintTable() shows every sample. Times are in whatever unit the caller uses: unit_ is
 * only a label here, and slopes are MiB per that unit.
 */
#include "bench/soak_sample.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace velvica::bench {
namespace {

double Mib(std::int64_t kb) {
    return static_cast<double>(kb) / 1024.0;
}

int CountEntries(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    // -1 keeps a folder that cannot be read apart from one with no entries.
    if (directory == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(directory)) {
        // Skips "." and ".."; the entries of an fd folder are plain numbers, so none of them is
        // lost.
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(directory);
    // The directory stream itself is one of this process's descriptors while it is open.
    return count;
}

}  // namespace

// A pid of 0 means the calling process. When the process is gone, the status file does not open,
// the loop never runs, memory and threads keep their defaults and descriptors becomes -1.
ProcessSample SampleProcess(pid_t pid, double at) {
    ProcessSample sample;
    sample.at = at;
    const std::string folder =
        pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "VmRSS:")
            fields >> sample.residentKb;
        else if (key == "Threads:")
            fields >> sample.threads;
    }
    sample.descriptors = CountEntries(folder + "/fd");
    // Reading our own folder opened one descriptor for the listing; it is not the program's.
    if (pid == 0 && sample.descriptors > 0)
        --sample.descriptors;
    return sample;
}

// Least-squares slope over the pairs both vectors have. Times 0, 1, 2 with values 10, 12, 14 have
// means 1 and 12, covariance sum 4 and variance sum 2, so the slope is 2.
double Slope(const std::vector<double>& at, const std::vector<double>& values) {
    const std::size_t n = std::min(at.size(), values.size());
    if (n < 2)
        return 0.0;
    double meanAt = 0.0;
    double meanValue = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        meanAt += at[i];
        meanValue += values[i];
    }
    meanAt /= static_cast<double>(n);
    meanValue /= static_cast<double>(n);
    double covariance = 0.0;
    double variance = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        covariance += (at[i] - meanAt) * (values[i] - meanValue);
        variance += (at[i] - meanAt) * (at[i] - meanAt);
    }
    // The variance is zero when all times are equal; 0.0 is returned instead of dividing by it.
    return variance > 0.0 ? covariance / variance : 0.0;
}

std::vector<ProcessSample> SampleSeries::From(double from) const {
    std::vector<ProcessSample> chosen;
    for (const ProcessSample& sample : samples_) {
        if (sample.at >= from && sample.Valid())
            chosen.push_back(sample);
    }
    return chosen;
}

void SampleSeries::PrintTable(std::FILE* out) const {
    std::fprintf(out, "%10s %10s %8s %12s\n", unit_.c_str(), "RSS MiB", "threads", "descriptors");
    for (const ProcessSample& sample : samples_) {
        std::fprintf(out, "%10.1f %10.1f %8d %12d\n", sample.at, Mib(sample.residentKb),
                     sample.threads, sample.descriptors);
    }
    std::fflush(out);
}

double SampleSeries::ResidentSlopeMib(double from) const {
    std::vector<double> at;
    std::vector<double> values;
    for (const ProcessSample& sample : From(from)) {
        at.push_back(sample.at);
        values.push_back(Mib(sample.residentKb));
    }
    return Slope(at, values);
}

int SampleSeries::ThreadSpread(double from) const {
    const std::vector<ProcessSample> chosen = From(from);
    if (chosen.empty())
        return 0;
    // minmax_element gives end iterators for an empty range, hence the check above. Thread counts
    // 12, 15, 13 give 3: a passing peak counts even when the series ends near where it began.
    const auto [low, high] = std::minmax_element(
        chosen.begin(), chosen.end(),
        [](const ProcessSample& a, const ProcessSample& b) { return a.threads < b.threads; });
    return high->threads - low->threads;
}

int SampleSeries::DescriptorSpread(double from) const {
    const std::vector<ProcessSample> chosen = From(from);
    if (chosen.empty())
        return 0;
    const auto [low, high] = std::minmax_element(
        chosen.begin(), chosen.end(), [](const ProcessSample& a, const ProcessSample& b) {
            return a.descriptors < b.descriptors;
        });
    return high->descriptors - low->descriptors;
}

// First and last follow the order in which samples were added, not their times.
std::string SampleSeries::Summary(double from) const {
    const std::vector<ProcessSample> chosen = From(from);
    if (chosen.empty())
        return "no samples";
    std::int64_t maxKb = 0;
    int minThreads = chosen.front().threads;
    int maxThreads = minThreads;
    int minFds = chosen.front().descriptors;
    int maxFds = minFds;
    for (const ProcessSample& sample : chosen) {
        maxKb = std::max(maxKb, sample.residentKb);
        minThreads = std::min(minThreads, sample.threads);
        maxThreads = std::max(maxThreads, sample.threads);
        minFds = std::min(minFds, sample.descriptors);
        maxFds = std::max(maxFds, sample.descriptors);
    }
    char text[400];
    // snprintf cuts the text at 399 characters rather than overrunning the buffer. The slope
    // selects its samples again with the same start, so it covers the same ones as the other
    // figures.
    std::snprintf(text, sizeof text,
                  "RSS first %.1f MiB, last %.1f MiB, max %.1f MiB, slope %.3f MiB/%s; "
                  "threads %d..%d (first %d, last %d); descriptors %d..%d (first %d, last %d)",
                  Mib(chosen.front().residentKb), Mib(chosen.back().residentKb), Mib(maxKb),
                  ResidentSlopeMib(from), unit_.c_str(), minThreads, maxThreads,
                  chosen.front().threads, chosen.back().threads, minFds, maxFds,
                  chosen.front().descriptors, chosen.back().descriptors);
    return text;
}

}  // namespace velvica::bench
