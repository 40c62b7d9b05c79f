/*
 * Takes one process's figures from its text files under /proc, opening the file afresh on each
 * call, so a caller measures an interval by subtracting two readings. An unreadable stat goes to
 * Die, while the other two readers answer -1.
 */
#include "proc_stats.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "child.h"

namespace probe {

double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
  // ')': in "7 (a) b) S 1" the rest starts at S, field 3.
  size_t close = all.rfind(')');
  if (close == std::string::npos) Die("cannot read /proc/<pid>/stat");
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  // Fields 3.. after the name; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double SchedSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = -1;
  if (!(f >> ns)) return -1;
  return ns * 1e-9;
}

long PeakRssKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace probe
