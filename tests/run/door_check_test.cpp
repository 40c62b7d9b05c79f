// The setup check: each fault of a door directory or host directory is named
// once with its fix, a sound setup has nothing wrong, and the check leaves
// every byte of both as it found them.
#include "door/run/door_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "door/limits/history.h"
#include "platform/clock.h"
#include "platform/serial/sharers.h"
#include "tests/support/binaries.h"
#include "tests/support/checked_bbs.h"
#include "tests/support/device_holder.h"
#include "tests/support/far_end.h"
#include "tests/support/host_fixture.h"
#include "tests/support/lock_holder.h"
#include "tests/support/log_listener.h"
#include "tests/support/serial_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace vl {
namespace {

using test::HostFixture;

using test::Checked;
using test::CheckedBbs;

TEST(DoorCheck, ASoundSetupHasNothingWrong) {
  CheckedBbs t;
  ASSERT_TRUE(t.modem.ok());
  const HostFixture& fx = t.fx;
  Checked c = t.Check();
  EXPECT_EQ(c.status, 0) << c.text;
  EXPECT_TRUE(c.wrong.empty()) << c.text;
  for (const std::string& subject :
       {std::string("VOUCHLN.CFG"), fx.hostDir + "CONFIG.SL2", fx.hostDir + "USER.SL2",
        std::string("BADNUM.SL2"), std::string("VERIFY.SL2"), std::string("GOODNUM.SL2"),
        std::string("DISC"), std::string("SLMAIL"), std::string("door directory"),
        std::string("lock directory"), std::string("COM1")})
    EXPECT_NE(c.text.find("fine:  " + subject + ": "), std::string::npos) << subject << c.text;
  EXPECT_NE(c.text.find("fine:  SLMAIL: " + fx.root + "bin/SLMAIL\n"), std::string::npos);
  EXPECT_NE(c.text.find("fine:  COM1: " + t.modem.slave()), std::string::npos) << c.text;
  EXPECT_EQ(c.text.find("stale lock"), std::string::npos) << c.text;
  // A pseudo-terminal has no modem lines: said once, as a note, not a fault.
  const std::string note =
      "note:  COM1: no modem lines (DTR and DCD): the door can neither hang up nor see a call "
      "back on it, so a dial-back there gives up at once\n";
  const size_t at = c.text.find(note);
  EXPECT_NE(at, std::string::npos) << c.text;
  EXPECT_EQ(c.text.find("modem lines"), c.text.find("modem lines", at)) << c.text;
  EXPECT_EQ(c.text.rfind("modem lines"), c.text.find("modem lines", at)) << c.text;
}

TEST(DoorCheck, EachFaultIsNamedOnceAndNothingIsTouched) {
  test::Child holder;
  test::Child gone(true);
  std::unique_ptr<test::FlockHolder> flocker;
  std::unique_ptr<test::DeviceHolder> emulator;
  struct Case {
    const char* what;
    std::function<void(CheckedBbs&)> breakIt;
    std::string subject;  // of the one wrong line; empty: nothing wrong
  };
  // Subjects under the host directory, whose name each setup has anew.
  const std::string cfg = "VOUCHLN.CFG";
  const std::string host = "{host}CONFIG.SL2";
  const std::string users = "{host}USER.SL2";
  const Case cases[] = {
      {"VOUCHLN.CFG missing, and not made", [](CheckedBbs& t) { t.fx.Remove("VOUCHLN.CFG"); }, cfg},
      {"VOUCHLN.CFG short", [](CheckedBbs& t) { t.fx.Write("VOUCHLN.CFG", std::string(78, ' ')); },
       cfg},
      {"home area code blank",
       [](CheckedBbs& t) {
         SetFieldText(t.fx.door.localAreaCode, "");
         t.fx.WriteDoor();
       },
       cfg},
      {"no dial attempts",
       [](CheckedBbs& t) {
         t.fx.door.dialAttempts = 0;
         t.fx.WriteDoor();
       },
       cfg},
      {"CONFIG.SL2 missing", [](CheckedBbs& t) { t.fx.Remove(t.fx.HostFile("CONFIG.SL2")); }, host},
      {"CONFIG.SL2 short",
       [](CheckedBbs& t) { t.fx.Write(t.fx.HostFile("CONFIG.SL2"), std::string(1249, 'x')); },
       host},
      {"CONFIG.SL2 a directory",
       [](CheckedBbs& t) {
         t.fx.Remove(t.fx.HostFile("CONFIG.SL2"));
         std::filesystem::create_directory(t.fx.HostFile("CONFIG.SL2"));
       },
       host},
      {"USER.SL2 missing", [](CheckedBbs& t) { t.fx.Remove(t.fx.HostFile("USER.SL2")); }, users},
      {"USER.SL2 RecordSize below 256",
       [](CheckedBbs& t) {
         t.fx.recordSize = 200;
         t.fx.WriteUsers();
       },
       users},
      {"USER.SL2 too short for a record",
       [](CheckedBbs& t) { t.fx.Write(t.fx.HostFile("USER.SL2"), std::string(300, '\0')); }, users},
      {"the caller past the last record",
       [](CheckedBbs& t) {
         PutI32(t.fx.host.bytes, HostConfig::kUserNumber, 9);
         t.fx.WriteHost();
       },
       users},
      {"BADNUM.SL2 missing", [](CheckedBbs& t) { t.fx.Remove("BADNUM.SL2"); }, "BADNUM.SL2"},
      {"VERIFY.SL2 missing", [](CheckedBbs& t) { t.fx.Remove("VERIFY.SL2"); }, "VERIFY.SL2"},
      {"GOODNUM.SL2 present", [](CheckedBbs& t) { t.fx.Write("GOODNUM.SL2", "555????\r\n"); }, ""},
      // An allowed list with nothing on it refuses everyone.
      {"GOODNUM.SL2 without an item",
       [](CheckedBbs& t) { t.fx.Write("GOODNUM.SL2", " \r\n,\r\n"); }, "GOODNUM.SL2"},
      {"a display file's text form missing", [](CheckedBbs& t) { t.fx.Remove("DISC.TXT"); },
       "DISC"},
      {"a display file's ANSI form missing", [](CheckedBbs& t) { t.fx.Remove("FIRST.ANS"); },
       "FIRST"},
      {"display files found case-blind",
       [](CheckedBbs& t) {
         std::filesystem::rename(t.fx.doorDir + "PASS.TXT", t.fx.doorDir + "pass.txt");
       },
       ""},
      {"SLMAIL not on PATH", [](CheckedBbs& t) { t.fx.Remove(t.fx.root + "bin/SLMAIL"); },
       "SLMAIL"},
      {"SLMAIL not executable",
       [](CheckedBbs& t) { chmod((t.fx.root + "bin/SLMAIL").c_str(), 0644); }, "SLMAIL"},
      {"door directory writable by others",
       [](CheckedBbs& t) { chmod(t.fx.doorDir.c_str(), 0777); }, "door directory"},
      {"no lock directory", [](CheckedBbs& t) { t.setting.lockDirs = {t.fx.root + "nolock"}; },
       "lock directory"},
      {"the port's device missing",
       [](CheckedBbs& t) { t.setting.names.Name(1, t.fx.root + "ttyNone"); }, "COM1"},
      {"the port held by a live program",
       [&holder](CheckedBbs& t) { t.fx.Write(t.LockOfModem(), test::LockText(holder.pid())); },
       "COM1"},
      // picocom and tio lock the device itself, not a lock file.
      {"the port's device held by flock",
       [&flocker](CheckedBbs& t) {
         flocker = std::make_unique<test::FlockHolder>(t.modem.slave());
         ASSERT_TRUE(flocker->holding());
       },
       "COM1"},
      // minicom -D /dev/modem locks the name it was given.
      {"the port held under the name that links to it",
       [&holder](CheckedBbs& t) {
         std::filesystem::create_symlink(t.modem.slave(), t.fx.root + "modem");
         t.setting.names.Name(1, t.fx.root + "modem");
         t.fx.Write(t.fx.root + "lock/LCK..modem", test::LockText(holder.pid()));
       },
       "COM1"},
      // A program given the by-id name between the sysop's name and the device.
      {"the port held under the link between",
       [&holder](CheckedBbs& t) {
         std::filesystem::create_directories(t.fx.root + "by-id");
         std::filesystem::create_symlink(t.modem.slave(), t.fx.root + "by-id/usb-Modem-if00");
         std::filesystem::create_symlink("by-id/usb-Modem-if00", t.fx.root + "modem");
         t.setting.names.Name(1, t.fx.root + "modem");
         t.fx.Write(t.fx.root + "lock/LCK..usb-Modem-if00", test::LockText(holder.pid()));
       },
       "COM1"},
      // An emulator that keeps the port it gave the host reads the caller's
      // keys too, lock or none.
      {"the port's device open in another program",
       [&emulator](CheckedBbs& t) {
         emulator = std::make_unique<test::DeviceHolder>(t.modem.slave(), "dosbox-x");
         ASSERT_TRUE(emulator->holding());
       },
       "COM1"},
      // A stale lock is neither a fault nor removed.
      {"a stale lock on the port",
       [&gone](CheckedBbs& t) { t.fx.Write(t.LockOfModem(), test::LockText(gone.pid())); }, ""},
      {"no log daemon for log = syslog",
       [](CheckedBbs& t) { t.setting.logSocket = t.fx.root + "nolog"; }, "log"},
      {"a log file that does not exist yet",
       [](CheckedBbs& t) { t.Log("log = " + t.fx.root + "vouchline.log"); }, ""},
      {"a log file that exists",
       [](CheckedBbs& t) {
         t.fx.Write(t.fx.root + "vouchline.log", "");
         t.Log("log = " + t.fx.root + "vouchline.log");
       },
       ""},
      {"a log file that is a link",
       [](CheckedBbs& t) {
         std::filesystem::create_symlink(t.fx.root + "elsewhere", t.fx.root + "vouchline.log");
         t.Log("log = " + t.fx.root + "vouchline.log");
       },
       "log"},
      {"a log file that is a directory",
       [](CheckedBbs& t) {
         std::filesystem::create_directory(t.fx.root + "vouchline.log");
         t.Log("log = " + t.fx.root + "vouchline.log");
       },
       "log"},
      {"a log file in a directory that is not there",
       [](CheckedBbs& t) { t.Log("log = " + t.fx.root + "nodir/vouchline.log"); }, "log"},
      {"a local session names no port",
       [](CheckedBbs& t) {
         t.fx.host.bytes[HostConfig::kComPort] = 0;
         t.fx.WriteHost();
         t.setting.names.Name(1, t.fx.root + "ttyNone");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckedBbs t;
    ASSERT_TRUE(t.modem.ok());
    c.breakIt(t);
    std::string subject = c.subject;
    if (subject.rfind("{host}", 0) == 0) subject.replace(0, 6, t.fx.hostDir);
    auto before = test::TreeSnapshot(t.fx.root);
    Checked got = t.Check();
    EXPECT_EQ(test::TreeSnapshot(t.fx.root), before);
    EXPECT_EQ(got.status, c.subject.empty() ? 0 : 1) << got.text;
    if (c.subject.empty()) {
      EXPECT_TRUE(got.wrong.empty()) << got.text;
    } else {
      ASSERT_EQ(got.wrong.size(), 1u) << got.text;
      EXPECT_EQ(got.wrong[0].rfind("wrong: " + subject + ": ", 0), 0u) << got.wrong[0];
      EXPECT_NE(got.wrong[0].find(". Fix: "), std::string::npos) << got.wrong[0];
    }
    if (emulator) {
      EXPECT_EQ(got.wrong[0], "wrong: COM1: PID " + std::to_string(emulator->pid()) +
                                  " \"dosbox-x\" has " + t.modem.slave() +
                                  " open too: it may read the caller's keys. Fix: " + kSharerFix);
    }
    flocker.reset();
    emulator.reset();
  }
}

// Which file was read, every key in effect with where it came from, and
// each problem with its fix.
TEST(DoorCheck, TheSettingsInEffectAndEachProblem) {
  CheckedBbs t;
  ASSERT_TRUE(t.modem.ok());
  const std::string file = t.fx.root + "vl.conf";
  t.setting.settings = Settings::Parse(
      "com1 = " + t.modem.slave() + "\ncolour = red\ndrive c = /srv/c\nlog = vl.log\n", file,
      {{"VOUCHLINE_DRIVE_C", "/mnt/c"}}, &t.setting.settingsProblems);
  t.setting.names = DeviceNames::FromSettings(t.setting.settings);
  Checked c = t.Check();
  EXPECT_EQ(c.status, 1);
  const std::vector<std::string> wrong = {
      "wrong: " + file +
          ":2: unknown key \"colour\". Fix: correct the key or remove the line (vouchline.conf(5) "
          "lists the keys)",
      "wrong: " + file +
          ":4: log: \"vl.log\" is neither syslog nor an absolute path. Fix: set log = syslog, or "
          "log = /var/log/vouchline.log",
  };
  EXPECT_EQ(c.wrong, wrong) << c.text;
  for (const std::string& line : std::vector<std::string>{
           "fine:  settings: " + file + " read\n",
           "set:   com1 = " + t.modem.slave() + " (" + file + ":1)\n",
           "set:   com2 = /dev/ttyS1 (default)\n",
           "set:   drive c = /mnt/c (VOUCHLINE_DRIVE_C)\n",
           "set:   log = syslog (default)\n",
           "fine:  COM1: " + t.modem.slave() + " (" + file + ":1): opens",
       })
    EXPECT_NE(c.text.find(line), std::string::npos) << line << c.text;
}

// Beside the dial command, once: what the door dials, and how ten-digit
// local dialling is had.
TEST(DoorCheck, TheDialCommandIsShownWithWhatItDials) {
  const struct {
    const char* dial;
    const char* area;
    std::string note;
  } cases[] = {
      {"ATDT", "416",
       "the door dials ATDT 5551234 for 555-1234; where local calls need ten digits, a dial "
       "command of ATDT416 gives ATDT416 5551234 (V.250 modems skip the blank)"},
      {"ATX4DT9,", "905",
       "the door dials ATX4DT9, 5551234 for 555-1234; where local calls need ten digits, a dial "
       "command of ATDT905 gives ATDT905 5551234 (V.250 modems skip the blank)"},
      {"ATDT416", "416",
       "the door dials ATDT416 5551234 for 555-1234: ten digits, the area code in the dial "
       "command"},
      {"ATDT1416", "416",
       "the door dials ATDT1416 5551234 for 555-1234: ten digits, the area code in the dial "
       "command"},
      // A home area code that is no code at all: the example takes 416.
      {"ATDT", "4",
       "the door dials ATDT 5551234 for 555-1234; where local calls need ten "
       "digits, a dial command of ATDT416 gives ATDT416 5551234 (V.250 modems skip "
       "the blank)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dial);
    CheckedBbs t;
    ASSERT_TRUE(t.modem.ok());
    SetFieldText(t.fx.door.dialCommand, c.dial);
    SetFieldText(t.fx.door.localAreaCode, c.area);
    t.fx.WriteDoor();
    Checked got = t.Check();
    const std::string line = "note:  VOUCHLN.CFG: " + c.note + "\n";
    const size_t at = got.text.find(line);
    EXPECT_NE(at, std::string::npos) << got.text;
    EXPECT_EQ(got.text.find("5551234"), at + line.find("5551234")) << "said twice\n" << got.text;
    // Right below the line that names the dial command.
    const size_t fine = got.text.find("VOUCHLN.CFG: configured: ");
    if (fine != std::string::npos) {
      EXPECT_EQ(got.text.find('\n', fine) + 1, at) << got.text;
    }
  }
}

// A lock of nobody live is left where it is, and said: the door's open
// takes it over.
TEST(DoorCheck, AStaleLockIsANoteThatTheDoorTakesItOver) {
  test::Child gone(true);
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {test::LockText(gone.pid()), "PID " + std::to_string(gone.pid()) + ", no longer running"},
      {"\n", "no PID in it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    CheckedBbs t;
    ASSERT_TRUE(t.modem.ok());
    t.fx.Write(t.LockOfModem(), c.text);
    Checked got = t.Check();
    EXPECT_EQ(got.status, 0) << got.text;
    EXPECT_NE(got.text.find("note:  COM1: stale lock " + t.LockOfModem() + " (" + c.says +
                            "): the door takes it over when it opens the port\n"),
              std::string::npos)
        << got.text;
    EXPECT_EQ(t.fx.Read(t.LockOfModem()), c.text);
  }
}

// A caller past the end of USER.SL2, or no user at all: the number the host
// wrote in CONFIG.SL2 is the thing to check.
TEST(DoorCheck, AUserNumberUsersDoNotHaveNamesTheNumberToCheck) {
  for (int number : {9, 0, -3}) {
    SCOPED_TRACE(number);
    CheckedBbs t;
    ASSERT_TRUE(t.modem.ok());
    PutI32(t.fx.host.bytes, HostConfig::kUserNumber, number);
    t.fx.WriteHost();
    Checked got = t.Check();
    ASSERT_EQ(got.wrong.size(), 1u) << got.text;
    const std::string what = number > 0 ? "is past its last, 3" : "is no user: records start at 1";
    EXPECT_EQ(got.wrong[0], "wrong: " + t.fx.hostDir + "USER.SL2: user " + std::to_string(number) +
                                " of CONFIG.SL2 " + what + ". Fix: check the user number in " +
                                t.fx.hostDir + "CONFIG.SL2 (UserNumber " + std::to_string(number) +
                                ", shown by vouchrec show-host " + t.fx.hostDir +
                                "): the file holds users 1 to 3");
  }
}

// The fix texts send the sysop to the samples of the install at hand.
TEST(DoorCheck, MissingSamplesAreToBeCopiedFromThisInstall) {
  for (const std::string& samples :
       {std::string("/usr/share/doc/vouchline/examples"), std::string()}) {
    SCOPED_TRACE(samples);
    CheckedBbs t;
    ASSERT_TRUE(t.modem.ok());
    t.setting.samples = samples;
    t.fx.Remove("DISC.TXT");
    t.fx.Remove("BADNUM.SL2");
    Checked got = t.Check();
    const std::string from =
        samples.empty() ? "copy it from the samples (/usr/share/doc/vouchline/examples from the "
                          "package, share/vouchline under make install's prefix)"
                        : "copy it from " + samples;
    ASSERT_EQ(got.wrong.size(), 2u) << got.text;
    EXPECT_TRUE(got.wrong[0].ends_with(
        "Fix: put a BADNUM.SL2 here, empty if it lists nothing yet (" + from + ")"))
        << got.wrong[0];
    EXPECT_TRUE(got.wrong[1].ends_with("Fix: " + from + ", or make your own")) << got.wrong[1];
  }
}

// Where the samples are, from where the program is: beside bin/ as make
// install and the build tree have them, or the package's examples.
TEST(DoorCheck, TheSamplesAreFoundBesideTheProgram) {
  test::TempDir root;
  namespace fs = std::filesystem;
  auto make = [&](const std::string& dir) {
    fs::create_directories(root / dir);
    root.Write(dir + "/BADNUM.SL2", "");
  };
  make("local/share/vouchline");
  make("usr/share/doc/vouchline/examples");
  make("both/share/vouchline");
  make("both/share/doc/vouchline/examples");
  fs::create_directories(root / "none/share/vouchline");  // holds no sample
  make("src/share/vouchline");
  fs::create_directories(root / "build/share");
  fs::create_directory_symlink(root / "src/share/vouchline", root / "build/share/vouchline");
  const struct {
    std::string program, samples;
  } cases[] = {
      {"local/bin/vouchln", "local/share/vouchline"},
      {"usr/bin/vouchln", "usr/share/doc/vouchline/examples"},
      {"both/bin/vouchln", "both/share/vouchline"},
      {"none/bin/vouchln", ""},
      {"build/bin/vouchln", "src/share/vouchline"},
  };
  const std::string real = fs::canonical(root.path()).string() + "/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(SamplesDir(root / c.program), c.samples.empty() ? "" : real + c.samples);
  }
  EXPECT_EQ(SamplesDir(""), "");
  // This build tree's programs name the source tree's samples.
  EXPECT_EQ(SamplesDir(test::Door()),
            fs::canonical(std::string(VL_SOURCE_DIR) + "/share/vouchline").string());
}

// COM1 on a server: reached as the door reaches it, nothing set on the line.
TEST(DoorCheck, AComPortOnAServerIsAskedWhetherItAnswers) {
  test::SerialServer server(test::ServerKind::kSer2net);
  if (!server.why().empty()) GTEST_SKIP() << server.why();
  server.SetLines(true);
  CheckedBbs t;
  t.setting.names.Name(1, server.url(), "/etc/vouchline.conf:2");
  Checked c = t.Check();
  EXPECT_NE(c.text.find("fine:  COM1: " + server.url() +
                        " (/etc/vouchline.conf:2): the server answers with RFC 2217 at 127.0.0.1"
                        " port " +
                        std::to_string(server.port()) + "; DCD on\n"),
            std::string::npos)
      << c.text;
  EXPECT_EQ(server.modem().got, "") << "nothing was sent to the modem";

  server.Stop();
  c = t.Check();
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(
      c.text.find("wrong: COM1: " + server.url() +
                  " (/etc/vouchline.conf:2): failure 70 (permission denied): " + server.url() +
                  ": Connection refused. Fix: see what vouchln --check-port"
                  " COM1 says of it\n"),
      std::string::npos)
      << c.text;
}

TEST(DoorCheckCommand, WithoutAHostDirectoryItShowsTheUsage) {
  std::ostringstream out;
  EXPECT_EQ(CheckCommand({}, out), 2);
  EXPECT_EQ(out.str().rfind("Usage: vouchln --check HOSTDIR\n", 0), 0u);
}

std::string HistoryOf(const std::vector<HistoryRecord>& records) {
  std::string bytes;
  for (const HistoryRecord& r : records) {
    HistoryBytes b = EncodeRecord(r);
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

TEST(DoorCheck, TheCallbackLimitsAndTheirHistory) {
  VirtualClock clock;  // 12-15-1994 12:00:00, no time zone
  const int64_t now = clock.UnixTime();
  const HistoryRecord a{1, now - 2 * 86400, "5551234", DialOutcome::kNoAnswer, 2, "JOHN DOE"};
  const HistoryRecord b{2, now - 3600, "5551234", DialOutcome::kVerified, 2, "JOHN DOE"};
  const HistoryRecord c{3, now - 60, "5559999", DialOutcome::kUnderWay, 3, "Mary Smith"};
  std::string damaged = HistoryOf({b});
  damaged[30] ^= 1;
  struct Case {
    const char* what;
    const char* settings;
    std::function<void(CheckedBbs&)> make;
    std::string line;  // the history's line, or the limits' when it is not looked at
    bool wrong;
  };
  const Case cases[] = {
      {"no limits", "", [](CheckedBbs&) {},
       "fine:  callback limits: none set: numbers and callers are not limited, and VOUCHLN.HIS "
       "is not used\n",
       false},
      {"no limits, an old history left alone", "",
       [&](CheckedBbs& t) { t.fx.Write("VOUCHLN.HIS", "junk"); },
       "fine:  callback limits: none set: numbers and callers are not limited, and VOUCHLN.HIS "
       "is not used (the one here is left alone)\n",
       false},
      {"limits, no history yet", "dial limit = 3 per 24h\ncaller limit = 5 per 7d\n",
       [](CheckedBbs&) {}, "fine:  VOUCHLN.HIS: not there yet: the first dial-back makes it\n",
       false},
      {"empty", "dial limit = 3 per 24h\n", [](CheckedBbs& t) { t.fx.Write("VOUCHLN.HIS", ""); },
       "fine:  VOUCHLN.HIS: no records\n", false},
      {"records, one of a day ago past the dial limit's period", "dial limit = 3 per 24h\n",
       [&](CheckedBbs& t) {
         t.fx.Write("VOUCHLN.HIS", HistoryOf({a, b, c}));
       },
       "fine:  VOUCHLN.HIS: 3 records, oldest 12-13-1994 12:00:00, newest 12-15-1994 11:59:00; 2 "
       "within the limits' periods now\n",
       false},
      {"a torn tail, a damaged record, a second copy", "caller limit = 5 per 7d\n",
       [&](CheckedBbs& t) {
         t.fx.Write("VOUCHLN.HIS", HistoryOf({a, c}) + damaged + HistoryOf({a}) + "torn");
       },
       "fine:  VOUCHLN.HIS: 2 records, oldest 12-13-1994 12:00:00, newest 12-15-1994 11:59:00; 2 "
       "within the limits' periods now; 1 damaged record skipped; 1 second copy skipped; a torn "
       "last record of 4 bytes, skipped and cut off at the next dial-back\n",
       false},
      {"a symbolic link", "dial limit = 3 per 24h\n",
       [](CheckedBbs& t) {
         t.fx.Write("elsewhere", "");
         ASSERT_EQ(symlink((t.fx.doorDir + "elsewhere").c_str(), "VOUCHLN.HIS"), 0);
       },
       "wrong: VOUCHLN.HIS: a symbolic link, which the door never follows: the limits count "
       "nothing and record nothing. Fix: remove it (rm VOUCHLN.HIS); the door makes the file "
       "itself at the next dial-back\n",
       true},
      {"a directory", "dial limit = 3 per 24h\n",
       [](CheckedBbs&) { ASSERT_EQ(mkdir("VOUCHLN.HIS", 0755), 0); },
       "wrong: VOUCHLN.HIS: not a regular file (failure 75): the limits count nothing and record "
       "nothing. Fix: remove it",
       true},
      {"a hard link", "dial limit = 3 per 24h\n",
       [&](CheckedBbs& t) {
         t.fx.Write("elsewhere", HistoryOf({c}));
         ASSERT_EQ(link((t.fx.doorDir + "elsewhere").c_str(), "VOUCHLN.HIS"), 0);
       },
       "wrong: VOUCHLN.HIS: has another name (a hard link), so the door records nothing in it. "
       "Fix: remove the other name, or this one\n",
       true},
  };
  for (const Case& k : cases) {
    CheckedBbs t;
    ASSERT_TRUE(t.modem.ok());
    t.setting.settings = Settings::Parse(k.settings, kSettingsFile, {});
    t.setting.clock = &clock;
    k.make(t);
    const auto before = test::TreeSnapshot(t.fx.root);
    Checked got = t.Check();
    EXPECT_NE(got.text.find(k.line), std::string::npos) << k.what << "\n" << got.text;
    EXPECT_EQ(got.status, k.wrong ? 1 : 0) << k.what << "\n" << got.text;
    EXPECT_EQ(got.wrong.size(), k.wrong ? 1u : 0u) << k.what << "\n" << got.text;
    EXPECT_EQ(test::TreeSnapshot(t.fx.root), before) << k.what;
  }
}

TEST(DoorCheck, TheLimitsInEffectAndTheLimitScreen) {
  struct Case {
    const char* settings;
    std::vector<std::string> files;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"dial limit = 3 per 24h\n",
       {},
       {"fine:  callback limits: dial limit 3 per 24h; the sysop is not mailed on a refusal "
        "(limit mail = yes would)\n",
        "fine:  LIMIT: no LIMIT.ANS or LIMIT.TXT: a refused caller sees the door's own line\n",
        "set:   dial limit = 3 per 24h (/etc/vouchline.conf:1)\n"}},
      {"caller limit = 5 per 7d\ndial limit = 2 per 10m\nlimit mail = yes\n",
       {"LIMIT.ANS", "LIMIT.TXT"},
       {"fine:  callback limits: dial limit 2 per 10m, caller limit 5 per 7d; the sysop is "
        "mailed on each refusal\n",
        "fine:  LIMIT: LIMIT.ANS and LIMIT.TXT\n",
        "set:   caller limit = 5 per 7d (/etc/vouchline.conf:1)\n",
        "set:   limit mail = yes (/etc/vouchline.conf:3)\n"}},
  };
  for (const Case& k : cases) {
    CheckedBbs t;
    ASSERT_TRUE(t.modem.ok());
    t.setting.settings = Settings::Parse(k.settings, kSettingsFile, {});
    for (const std::string& f : k.files) t.fx.Write(f, "Not now\r\n");
    Checked got = t.Check();
    EXPECT_EQ(got.status, 0) << got.text;
    for (const std::string& line : k.lines)
      EXPECT_NE(got.text.find(line), std::string::npos) << line << got.text;
  }
}

}  // namespace
}  // namespace vl
