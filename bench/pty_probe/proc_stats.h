// What /proc tells about a running process.
#pragma once

#include <sys/types.h>

namespace probe {

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid);
// Time on a CPU in seconds from the scheduler, to the nanosecond; -1 when
// the kernel does not say.
double SchedSeconds(pid_t pid);
// VmHWM in KB, -1 when unknown.
long PeakRssKb(pid_t pid);

}  // namespace probe
