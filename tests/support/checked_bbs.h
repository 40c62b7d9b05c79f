// A door directory and host directory for the setup check: the fixture's
// BBS, COM1 a pseudo-terminal (never a real port), a lock directory and a
// log socket of its own; what the check said, its "wrong:" lines apart.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "door/run/door_check.h"
#include "tests/support/far_end.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_listener.h"

namespace vl::test {

struct Checked {
  int status;
  std::vector<std::string> wrong;  // the "wrong:" lines
  std::string text;
};

// A sound setup: the fixture's BBS, COM1 a pseudo-terminal (never a real
// port), a lock directory of its own.
struct CheckedBbs {
  CheckedBbs() {
    std::filesystem::create_directories(fx.root + "lock");
    setting.path = "/nonexistent:" + fx.root + "bin";
    setting.names.Name(1, modem.slave());
    setting.lockDirs = {fx.root + "lock"};
    setting.logSocket = fx.root + "log";
  }
  Checked Check() {
    std::ostringstream out;
    Checked c;
    c.status = CheckDoorSetup(fx.hostDir, setting, out);
    c.text = out.str();
    std::istringstream lines(c.text);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("wrong: ", 0) == 0) c.wrong.push_back(line);
    return c;
  }
  void Log(const std::string& line) {
    setting.settings = Settings::Parse(line + "\n", fx.root + "vl.conf", {});
  }
  std::string LockOfModem() const {
    return fx.root + "lock/LCK.." + std::filesystem::path(modem.slave()).filename().string();
  }

  HostFixture fx;
  FarEnd modem;
  LogListener logDaemon{fx.root + "log"};
  CheckSetting setting;
};

}  // namespace vl::test
