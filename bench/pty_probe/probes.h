// The probes pty_probe runs; each prints key=value lines and returns the
// exit code.
#pragma once

#include <string>
#include <vector>

namespace probe {

// Local door left at the opening question: CPU used, status line redraws.
int Session(const std::string& door, const std::string& host, const std::string& dir,
            double seconds, double cpuSeconds);
// Spawn to `marker` on screen ("-": to the end of output), median of `runs`.
int Startup(int runs, const std::string& dir, const std::string& marker,
            const std::vector<std::string>& argv);
// Local door through screening: ENTER to the next screen (median), peak memory.
int Screen(const std::string& door, const std::string& host, const std::string& dir,
           const std::string& digits, int runs);
// Remote door, COM1 bound to a pty we hold: keystroke to echo latency.
int Echo(const std::string& door, const std::string& host, const std::string& dir, int keys);
// A raw cat on the same kind of pty: keystroke to echo latency.
int EchoCat(const std::string& dir, int keys);
// Remote door, COM1 a pty we hold (named by VOUCHLINE_COM1, a decoy bound
// over /dev/ttyS*): spawn to the opening question at the far end (median),
// peak memory. Needs root.
int Remote(const std::string& door, const std::string& host, const std::string& dir, int runs);
// Remote door, COM1 a pty we hold served by ser2net (rfc2217://, the
// preload library giving the pty modem lines): keystroke to echo latency.
int EchoSer2net(const std::string& door, const std::string& host, const std::string& dir, int keys,
                const std::string& preload);
// A plain client of the same kind of ser2net, sending back what it gets.
int EchoSer2netPlain(const std::string& dir, int keys, const std::string& preload);
// cat FILE to a raw pty: spawn to the last byte read (median).
int CatPty(int runs, const std::string& dir, const std::string& file);
// Remote door at a far end that reads as fast as the machine can: spawn to
// the opening question for FIRST.ANS in `bigDir` and in `tinyDir`, the runs
// alternating; medians and their difference. Needs root.
int FastRemote(const std::string& door, const std::string& host, const std::string& bigDir,
               const std::string& tinyDir, int runs);
// cat FILE in `bigDir` and in `tinyDir` to a raw pty read the same way.
int FastCat(int runs, const std::string& bigDir, const std::string& tinyDir,
            const std::string& file);
// Whole process, output to /dev/null: median wall time, peak memory.
int Run(int runs, const std::string& dir, const std::vector<std::string>& argv);

// Binds a decoy pty over every /dev/ttyS* in this process's own mount
// namespace, once; dies where it cannot.
void BindDecoyPorts();

}  // namespace probe
