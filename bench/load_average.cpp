/*
 * Joins the first three fields of /proc/loadavg as text, without converting them to numbers.
 */
#include "bench/load_average.h"

#include <fstream>

namespace velvica::bench {

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace velvica::bench
