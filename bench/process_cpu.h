#pragma once
// The CPU time a process and all its descendants have taken so far, from /proc: user and
// system time of each (utime + stime), plus what their ended and reaped children took
// (cutime + cstime).

#include <sys/types.h>

namespace velvica::bench {

// Seconds of CPU; 0 when the process is gone.
double ProcessTreeCpuSeconds(pid_t root);

}  // namespace velvica::bench
