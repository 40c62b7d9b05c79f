// pty_probe: runs a program on a pseudo-terminal and measures what a person
// at that terminal would notice. Results are key=value lines on stdout.
//
//   pty_probe session DOOR HOSTDIR DOORDIR SECONDS CPU_SECONDS
//       local door left at the opening question: CPU used, status line redraws
//   pty_probe startup RUNS DIR MARKER -- PROGRAM ARGS...
//       spawn to MARKER on screen (MARKER "-": to the end of output), median
//   pty_probe screen DOOR HOSTDIR DOORDIR DIGITS RUNS
//       local door through screening: ENTER to the next screen (median),
//       peak memory (highest)
//   pty_probe echo DOOR HOSTDIR DOORDIR KEYS
//       remote door, COM1 bound to a pty we hold: keystroke to echo latency
//   pty_probe echo-cat DIR KEYS
//       a raw cat on the same kind of pty: keystroke to echo latency
//   pty_probe echo-ser2net DOOR HOSTDIR DOORDIR KEYS PRELOAD
//       remote door, COM1 a pty we hold served by ser2net: keystroke to echo
//   pty_probe echo-ser2net-plain DIR KEYS PRELOAD
//       a plain client of the same ser2net sending back what it gets
//   pty_probe telnet-echo PORT
//       that plain client (run by echo-ser2net-plain)
//   pty_probe remote DOOR HOSTDIR DOORDIR RUNS
//       remote door: spawn to the opening question at the far end, peak memory
//   pty_probe cat-pty RUNS DIR FILE
//       cat FILE to a raw pty: spawn to its last byte
//   pty_probe fast-remote DOOR HOSTDIR BIGDIR TINYDIR RUNS
//       remote door at a far end reading with select and 64 KiB reads: spawn
//       to the question with each FIRST.ANS, medians and their difference
//   pty_probe fast-cat RUNS BIGDIR TINYDIR FILE
//       cat FILE of each directory to a raw pty read the same way
//   pty_probe run RUNS DIR -- PROGRAM ARGS...
//       whole process, output to /dev/null: median wall time, peak memory
#include <csignal>
#include <string>
#include <vector>

#include "child.h"
#include "probes.h"
#include "ser2net.h"

namespace {

using probe::Die;

void Usage() {
  Die("usage: pty_probe session DOOR HOST DIR SECONDS CPU_SECONDS | startup RUNS DIR MARKER -- "
      "PROGRAM... | screen DOOR HOST DIR DIGITS RUNS | echo DOOR HOST DIR KEYS | echo-cat DIR KEYS "
      "| echo-ser2net DOOR HOST DIR KEYS PRELOAD | echo-ser2net-plain DIR KEYS PRELOAD | "
      "telnet-echo PORT | remote DOOR HOST DIR RUNS | "
      "cat-pty RUNS DIR FILE | fast-remote DOOR HOST BIG TINY RUNS | fast-cat RUNS BIG TINY FILE "
      "| run RUNS DIR -- PROGRAM...");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) Usage();
  std::signal(SIGPIPE, SIG_IGN);
  if (a[0] == "session" && a.size() == 6)
    return probe::Session(a[1], a[2], a[3], std::stod(a[4]), std::stod(a[5]));
  if (a[0] == "startup" && a.size() >= 6 && a[4] == "--")
    return probe::Startup(std::stoi(a[1]), a[2], a[3],
                          std::vector<std::string>(a.begin() + 5, a.end()));
  if (a[0] == "screen" && a.size() == 6)
    return probe::Screen(a[1], a[2], a[3], a[4], std::stoi(a[5]));
  if (a[0] == "echo" && a.size() == 5) return probe::Echo(a[1], a[2], a[3], std::stoi(a[4]));
  if (a[0] == "echo-cat" && a.size() == 3) return probe::EchoCat(a[1], std::stoi(a[2]));
  if (a[0] == "echo-ser2net" && a.size() == 6)
    return probe::EchoSer2net(a[1], a[2], a[3], std::stoi(a[4]), a[5]);
  if (a[0] == "echo-ser2net-plain" && a.size() == 4)
    return probe::EchoSer2netPlain(a[1], std::stoi(a[2]), a[3]);
  if (a[0] == "telnet-echo" && a.size() == 2)
    return probe::TelnetEcho(static_cast<uint16_t>(std::stoi(a[1])));
  if (a[0] == "remote" && a.size() == 5) return probe::Remote(a[1], a[2], a[3], std::stoi(a[4]));
  if (a[0] == "cat-pty" && a.size() == 4) return probe::CatPty(std::stoi(a[1]), a[2], a[3]);
  if (a[0] == "fast-remote" && a.size() == 6)
    return probe::FastRemote(a[1], a[2], a[3], a[4], std::stoi(a[5]));
  if (a[0] == "fast-cat" && a.size() == 5) return probe::FastCat(std::stoi(a[1]), a[2], a[3], a[4]);
  if (a[0] == "run" && a.size() >= 5 && a[3] == "--")
    return probe::Run(std::stoi(a[1]), a[2], std::vector<std::string>(a.begin() + 4, a.end()));
  Usage();
}
