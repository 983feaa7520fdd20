#include "bench/process_cpu.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace velvica::bench {
namespace {

struct StatLine {
    pid_t parent = 0;
    unsigned long long ticks = 0;  // utime + stime + cutime + cstime
};

// Fields after the command name, which is in parentheses and may hold anything.
bool ReadStat(const std::filesystem::path& path, StatLine& line) {
    std::ifstream in(path);
    std::string text;
    if (!std::getline(in, text))
        return false;
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    std::string value;
    while (fields >> value)
        values.push_back(value);
    // values[0] is field 3 (state): parent is field 4, utime..cstime fields 14 to 17.
    if (values.size() < 15)
        return false;
    line.parent = static_cast<pid_t>(std::stol(values[1]));
    for (int field = 14; field <= 17; ++field)
        line.ticks += std::stoull(values[static_cast<std::size_t>(field - 3)]);
    return true;
}

}  // namespace

double ProcessTreeCpuSeconds(pid_t root) {
    std::map<pid_t, StatLine> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        StatLine line;
        if (ReadStat(entry.path() / "stat", line))
            processes[static_cast<pid_t>(std::stol(name))] = line;
    }
    if (processes.find(root) == processes.end())
        return 0.0;
    // The tree: the root and, repeatedly, every process whose parent is in it.
    std::map<pid_t, bool> inTree{{root, true}};
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [pid, line] : processes) {
            if (!inTree.count(pid) && inTree.count(line.parent)) {
                inTree[pid] = true;
                grown = true;
            }
        }
    }
    unsigned long long ticks = 0;
    for (const auto& [pid, unused] : inTree)
        ticks += processes[pid].ticks;
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace velvica::bench
