// The real vouchln with a settings file it cannot take: it ends at once with
// the failure's one line on stderr, naming the file and the line, before it
// reads the door's files or opens the line; --check says the same and what
// to do, changing nothing.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/support/binaries.h"
#include "tests/support/host_fixture.h"
#include "tests/support/private_mounts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/tree_snapshot.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;

TEST(SettingsOfTheRealDoor, ABadSettingEndsTheDoorBeforeAnythingIsRead) {
  const struct Case {
    const char* name;
    const char* file;  // the settings file's text; {log} is a log file
    const char* env;   // more of the environment
    std::string line;  // on stderr, after "vouchln: "; {conf} is the file
  } cases[] = {
      {"unknown key", "com1 = /dev/ttyS0\ncolour = red\nlog = {log}\n", "",
       "failure 5 (bad argument): {conf}:2: unknown key \"colour\" during start-up"},
      {"relative log", "\n# where\nlog = vouchline.log\n", "",
       "failure 5 (bad argument): {conf}:3: log: \"vouchline.log\" is neither syslog nor an "
       "absolute path during start-up"},
      {"bad variable", "com1 = /dev/ttyS0\nlog = {log}\n", "VOUCHLINE_COM1=ttyUSB0 ",
       "failure 5 (bad argument): VOUCHLINE_COM1: com1: \"ttyUSB0\" is not an absolute path "
       "during start-up"},
      {"unreadable", nullptr, "",
       "failure 53 (file not found): {conf}: cannot be opened: No such file or directory during "
       "start-up"},
  };
  // The cases with the system log run where no log socket is, never
  // reaching the machine's.
  const std::string noNamespace = test::WhyNoPrivateMounts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool toFile = c.file && std::string(c.file).find("{log}") != std::string::npos;
    if (!toFile && !noNamespace.empty()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << noNamespace << "\n";
      continue;
    }
    HostFixture fx;
    // Without the door's configuration a door that read it first would say
    // "Configuration not run" instead.
    fx.Remove("VOUCHLN.CFG");
    test::TempDir out;
    const std::string conf = out / "vouchline.conf";
    const std::string logFile = out / "vouchln.log";
    std::string text = c.file ? c.file : "";
    if (toFile) text.replace(text.find("{log}"), 5, logFile);
    auto run = [&](const std::string& command) {
      return toFile ? command
                    : "unshare -m sh -c " + Quote(test::NoLog(out / "ns") + "exec " + command);
    };
    if (c.file) out.Write("vouchline.conf", text);
    std::string line = c.line;
    if (size_t at = line.find("{conf}"); at != std::string::npos) line.replace(at, 6, conf);
    auto before = test::TreeSnapshot(fx.root);
    int status = -1;
    test::Shell("cd " + Quote(fx.doorDir) + " && VOUCHLINE_CONF=" + Quote(conf) + " " + c.env +
                    run(Quote(test::Door()) + " " + Quote(fx.hostDir)) + " </dev/null >" +
                    Quote(out / "stdout") + " 2>" + Quote(out / "stderr"),
                &status);
    EXPECT_EQ(status, 0);
    // The keys that were fine hold: a log file set beside the bad line takes
    // the failure. Without one the system log does, and where there is none
    // the door says so too.
    std::string err = out.Read("stderr");
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "vouchln: " + line + "\n");
    if (toFile) {
      EXPECT_EQ(err.size(), line.size() + 10) << err;
      EXPECT_NE(out.Read("vouchln.log").find("] error: " + line + "\n"), std::string::npos)
          << out.Read("vouchln.log");
    } else {
      EXPECT_EQ(err.substr(line.size() + 10),
                "vouchln: the sysop log had nowhere to go: nothing takes lines at /dev/log (1 "
                "line lost); install a syslog daemon, or set log = /var/log/vouchline.log in " +
                    conf + "\n");
    }
    EXPECT_EQ(out.Read("stdout").find("Configuration not run"), std::string::npos);
    EXPECT_EQ(test::TreeSnapshot(fx.root), before);

    const std::string check =
        test::Shell("cd " + Quote(fx.doorDir) + " && VOUCHLINE_CONF=" + Quote(conf) + " " + c.env +
                        run(Quote(test::Door()) + " --check " + Quote(fx.hostDir)) + " 2>&1",
                    &status);
    EXPECT_NE(status, 0) << check;
    // The check's line is the failure's subject, with a fix.
    std::string subject = line.substr(line.find("): ") + 3);
    subject = subject.substr(0, subject.rfind(" during start-up"));
    if (size_t errno_text = subject.find(": No such file"); errno_text != std::string::npos)
      subject.erase(errno_text);
    EXPECT_NE(check.find("wrong: " + subject + ". Fix: "), std::string::npos) << check;
    EXPECT_NE(check.find("set:   log = "), std::string::npos) << check;
    EXPECT_EQ(test::TreeSnapshot(fx.root), before);
  }
}

}  // namespace
}  // namespace vl
