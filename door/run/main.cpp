// vouchln: the callback-verification door.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/info_option.h"
#include "door/run/door.h"
#include "door/run/door_check.h"
#include "door/run/port_check.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/log.h"
#include "platform/log_file.h"
#include "platform/secrets.h"
#include "platform/serial/com_port.h"
#include "platform/settings.h"
#include "platform/signals.h"

namespace {

const char kUsage[] =
    "Usage: vouchln HOSTDIR\n"
    "       vouchln --help | --version\n"
    "       vouchln --check HOSTDIR\n"
    "       vouchln --check-port COMn|DEVICE [SPEED]\n"
    "\n"
    "The Vouchline callback-verification door. The host starts it in the door's\n"
    "directory (VOUCHLN.CFG, the display files, BADNUM.SL2, VERIFY.SL2) while a\n"
    "caller is on line. HOSTDIR is the host's directory, the one holding\n"
    "CONFIG.SL2; the whole command tail is taken as that directory. vouchset\n"
    "makes VOUCHLN.CFG. --check, run in the door's directory, reads what the\n"
    "door would read and says what is fine and what is wrong, changing\n"
    "nothing; it exits 0 only when nothing is wrong. See vouchln(1).\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (vl::AnswerInfoOption(args, "vouchln", kUsage)) return 0;
  vl::DisableCoreDumps();
  vl::InstallEndSignals();
  if (!args.empty() && args[0] == vl::kCheckOption) {
    vl::SyslogSink log("vouchln");
    vl::SetLogSink(&log);
    return vl::CheckCommand({args.begin() + 1, args.end()}, std::cout);
  }
  // Every problem of the settings, for --check-port to show; the door ends
  // with the first before it touches the line.
  std::vector<vl::SettingsError> problems;
  try {
    vl::SetSettings(vl::Settings::Load(vl::ProcessEnvironment(), &problems));
  } catch (const vl::EndRequested&) {
    // Ended while a lease held the settings file: nothing was touched.
    return 0;
  }
  std::unique_ptr<vl::LogSink> log;
  if (const std::string to = vl::CurrentSettings().Value("log", "syslog"); vl::LogsToSyslog(to))
    log = std::make_unique<vl::SyslogSink>("vouchln");
  else
    log = std::make_unique<vl::FileLogSink>("vouchln", to);
  vl::SetLogSink(log.get());
  vl::RealClock clock;
  if (!args.empty() && args[0] == vl::kCheckPortOption) {
    for (const vl::SettingsError& e : problems)
      std::cout << "Wrong:   " << e.where() << ": " << e.problem() << ". Fix: " << e.fix() << "\n";
    vl::ComPort checked(clock);
    int found = vl::CheckPortCommand({args.begin() + 1, args.end()}, checked, clock, std::cout);
    return found == 0 && !problems.empty() ? 1 : found;
  }
  vl::TerminalConsole console;
  clock.WakeOn(console.InputFd());
  vl::ComPort port(clock);
  vl::Session session(clock, console, port);
  return vl::RunDoor(session, args, problems.empty() ? nullptr : &problems.front());
}
