// The run of a call: the command tail, the ends before a session, and what
// start-up derives from the host's records.
#include "door/run/door.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/failure.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

TEST(CommandTail, JoinsArgumentsAndKeepsTheCaseTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string hostDir;  // "" for the syntax screen
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"   "}, ""},
      {{"/srv/bbs"}, "/srv/bbs/"},
      {{"/srv/bbs/"}, "/srv/bbs/"},
      {{"  /srv/Bbs"}, "/srv/Bbs/"},
      {{"C:\\BBS"}, "C:\\BBS\\"},
      {{"C:\\BBS\\"}, "C:\\BBS\\"},
      {{"c:\\bbs"}, "C:\\BBS\\"},
      {{"c:\\Bbs/"}, "C:\\BBS/"},
      {{"C:\\BBS", ""}, "C:\\BBS \\"},
      {{"/srv/bbs", "second"}, "/srv/bbs second/"},
      {{"/srv/bbs", ""}, "/srv/bbs /"},
  };
  for (const Case& c : cases) {
    std::string tail = CommandTail(c.args);
    EXPECT_EQ(tail.empty() ? "" : HostDirFromTail(tail), c.hostDir);
  }
}

void SetUserDir(HostFixture& fx, const std::string& dir) {
  StringToPascal(
      std::span<uint8_t>(fx.host.bytes).subspan(HostConfig::kUserDir, HostConfig::kUserDirWidth),
      dir);
}

void MakeFifo(const std::string& path) {
  std::filesystem::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

std::string Row(DoorHarness& h, int row) {
  return h.local().RowTrimmed(row);
}

TEST(Ends, NoArgumentShowsTheSyntaxScreenAndOpensNothing) {
  HostFixture fx;
  fx.Remove("VOUCHLN.CFG");
  DoorHarness h;
  EXPECT_EQ(h.Run(std::vector<std::string>{}), 0);
  EXPECT_EQ(Row(h, 2),
            "Vouchline  v.0.09 \xE1"
            "eta");
  EXPECT_EQ(Row(h, 4), "Syntax: VOUCHLN [directory to config.sl2]");
  EXPECT_EQ(Row(h, 5), "  ex:   VOUCHLN D:\\BBS\\");
  EXPECT_EQ(Row(h, 7), "If you should encounter any bugs, or wish to contact the author, call:");
  EXPECT_EQ(h.local().At(7, 1).attr, 0x04);
  EXPECT_EQ(h.local().Attr(), 0x07);
  EXPECT_FALSE(fx.Exists("VOUCHLN.CFG"));
  EXPECT_FALSE(h.line.everOpened);
  EXPECT_TRUE(h.line.sent.empty());
}

TEST(Ends, ConfigurationNotRunBelow79Bytes) {
  struct Case {
    int size;  // -1: missing
    bool accepted;
  };
  for (Case c :
       {Case{-1, false}, Case{0, false}, Case{78, false}, Case{79, true}, Case{100, true}}) {
    HostFixture fx;
    auto bytes = fx.door.Encode();
    std::string file(bytes.begin(), bytes.end());
    file.resize(static_cast<size_t>(std::max(c.size, 0)), 'x');
    if (c.size < 0) {
      fx.Remove("VOUCHLN.CFG");
    } else {
      fx.Write("VOUCHLN.CFG", file);
    }
    fx.Write("FIRST.ANS", "");
    DoorHarness h;
    h.console.When("continue? ", "n");
    EXPECT_EQ(h.Run(fx), 0);
    bool notRun = Row(h, 4) == "ERROR: Configuration not run! Run VOUCHSET.EXE";
    EXPECT_EQ(notRun, !c.accepted) << c.size;
    EXPECT_EQ(h.line.everOpened, c.accepted) << c.size;
    if (c.size >= 0) {
      EXPECT_EQ(fx.Read("VOUCHLN.CFG"), file) << "the door never writes it";
    }
  }
}

// How VOUCHLN.CFG stood when it was refused, and the line that tells the
// sysop where the door looked and how to run vouchset for it.
TEST(Ends, ConfigurationNotRunSaysWhereAndHow) {
  struct Case {
    const char* what;
    std::function<void(HostFixture&)> setup;
    bool created, missing;
    int64_t size;
    std::string says;  // after "configuration not run in DIR, the directory ...: "
  };
  const Case cases[] = {
      {"missing", [](HostFixture& fx) { fx.Remove("VOUCHLN.CFG"); }, true, false, 0,
       "it held no VOUCHLN.CFG, and an empty one was created there"},
      {"empty", [](HostFixture& fx) { fx.Write("VOUCHLN.CFG", ""); }, false, false, 0,
       "its VOUCHLN.CFG has 0 bytes, not 79"},
      {"short", [](HostFixture& fx) { fx.Write("VOUCHLN.CFG", std::string(78, ' ')); }, false,
       false, 78, "its VOUCHLN.CFG has 78 bytes, not 79"},
      // Nothing can be made where the name leads.
      {"a link to a missing directory",
       [](HostFixture& fx) {
         fx.Remove("VOUCHLN.CFG");
         std::filesystem::create_symlink(fx.root + "none/VOUCHLN.CFG", fx.doorDir + "VOUCHLN.CFG");
       },
       false, true, 0, "it holds no VOUCHLN.CFG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    c.setup(fx);
    DoorConfig door;
    DoorConfigRefusal refusal;
    ASSERT_FALSE(ReadDoorConfig(door, &refusal));
    EXPECT_EQ(refusal.created, c.created);
    EXPECT_EQ(refusal.missing, c.missing);
    EXPECT_EQ(refusal.size, c.size);
    EXPECT_EQ(std::filesystem::exists(fx.doorDir + "VOUCHLN.CFG"), !c.missing);
    EXPECT_EQ(
        ConfigNotRunLine("/srv/bbs/door", refusal),
        "configuration not run in /srv/bbs/door, the directory the door was started in: " + c.says +
            ". To make it the door's directory, run: cd /srv/bbs/door && vouchset; or start "
            "the door in the directory vouchset was run in");
  }
  // A directory the shell would split or expand is quoted for pasting.
  DoorConfigRefusal created;
  created.created = true;
  const std::string line = ConfigNotRunLine("/srv/my door's", created);
  EXPECT_NE(line.find("run: cd '/srv/my door'\\''s' && vouchset;"), std::string::npos) << line;
}

TEST(Ends, FailuresShowTheirNumberAndWriteNothing) {
  struct Case {
    const char* what;
    std::function<void(HostFixture&)> setup;
    int number;
  };
  const Case cases[] = {
      // DOS told a missing directory (76) from a missing file in one (53).
      {"no host directory", [](HostFixture& fx) { std::filesystem::remove_all(fx.hostDir); }, 76},
      {"no UserDir",
       [](HostFixture& fx) {
         SetUserDir(fx, fx.root + "gone/");
         fx.WriteHost();
       },
       76},
      {"CONFIG.SL2 missing", [](HostFixture& fx) { fx.Remove(fx.HostFile("CONFIG.SL2")); }, 53},
      {"CONFIG.SL2 short",
       [](HostFixture& fx) { fx.Write(fx.HostFile("CONFIG.SL2"), std::string(1249, 'x')); }, 62},
      {"USER.SL2 missing", [](HostFixture& fx) { fx.Remove(fx.HostFile("USER.SL2")); }, 53},
      {"RecordSize negative",
       [](HostFixture& fx) {
         fx.recordSize = -256;
         fx.WriteUsers();
       },
       62},
      {"RecordSize beyond the file",
       [](HostFixture& fx) {
         std::string users = fx.Read(fx.HostFile("USER.SL2"));
         users[2] = 0;
         users[3] = 0x10;  // 4096
         fx.Write(fx.HostFile("USER.SL2"), users);
       },
       62},
      {"user 0",
       [](HostFixture& fx) {
         PutI32(fx.host.bytes, HostConfig::kUserNumber, 0);
         fx.WriteHost();
       },
       62},
      // Closer records would put the caller's record over the next user's.
      {"RecordSize 0",
       [](HostFixture& fx) {
         fx.recordSize = 0;
         fx.WriteUsers();
       },
       62},
      {"RecordSize 200",
       [](HostFixture& fx) {
         fx.recordSize = 200;
         fx.WriteUsers();
       },
       62},
      // Cut at the NUL, the path would name the real USER.SL2.
      {"NUL in UserDir",
       [](HostFixture& fx) {
         SetUserDir(fx, fx.hostDir + "USER.SL2" + std::string(1, '\0') + "/");
         fx.WriteHost();
       },
       64},
      {"USER.SL2 a FIFO", [](HostFixture& fx) { MakeFifo(fx.HostFile("USER.SL2")); }, 75},
      {"CONFIG.SL2 a FIFO", [](HostFixture& fx) { MakeFifo(fx.HostFile("CONFIG.SL2")); }, 75},
      {"FIRST.ANS missing in a remote session", [](HostFixture& fx) { fx.Remove("FIRST.ANS"); },
       53},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    c.setup(fx);
    bool hadConfig = fx.Exists(fx.HostFile("CONFIG.SL2"));
    bool hadUsers = fx.Exists(fx.HostFile("USER.SL2"));
    // A FIFO is not read here: that would wait for a writer.
    bool usersRegular = std::filesystem::is_regular_file(fx.HostFile("USER.SL2"));
    std::string users = usersRegular ? fx.Read(fx.HostFile("USER.SL2")) : "";
    DoorHarness h;
    EXPECT_EQ(h.Run(fx), 0);
    EXPECT_EQ(Row(h, 2), "A fatal error has occured!") << c.what;
    EXPECT_EQ(Row(h, 3), std::to_string(c.number)) << c.what;
    EXPECT_EQ(fx.Exists(fx.HostFile("CONFIG.SL2")), hadConfig) << c.what;
    EXPECT_EQ(fx.Exists(fx.HostFile("USER.SL2")), hadUsers) << c.what;
    if (usersRegular) {
      EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), users) << c.what;
    }
    // A failure never reaches the caller; the port is closed if it was opened.
    EXPECT_EQ(h.line.sent.find("fatal"), std::string::npos);
    EXPECT_FALSE(h.line.isOpen);
    EXPECT_EQ(h.console.restores, 1);
  }
}

TEST(StartSession, DerivesTheSessionValues) {
  struct Case {
    const char* what;
    uint8_t comPort, remote, rate, locked, ansi, handshake, minutes;
    int32_t userNumber;
    // expectations
    bool local;
    int32_t speed;
    int handshakeMode;
    bool ansiMode;
    const char* ansiLine;
    const char* name;
  };
  const Case cases[] = {
      {"remote 2400", 1, 1, 5, 0, 1, 0, 60, 2, false, 2400, 0, 1, "Ansi? YES", "JOHN DOE"},
      {"locked 19200", 2, 1, 5, 8, 0, 1, 60, 2, false, 19200, 2, 0, "Ansi? NO", "JOHN DOE"},
      {"locked 6 follows rate", 1, 1, 5, 6, 1, 2, 60, 2, false, 2400, 0, 1, "Ansi? YES",
       "JOHN DOE"},
      {"locked 9", 1, 1, 0, 9, 1, 0, 60, 2, false, 38400, 0, 1, "Ansi? YES", "JOHN DOE"},
      {"AnsiFlag 2 shows NO, uses ANSI", 1, 1, 5, 0, 2, 0, 60, 2, false, 2400, 0, 1, "Ansi? NO",
       "JOHN DOE"},
      {"ComPort 0", 0, 1, 5, 0, 1, 0, 60, 2, true, 0, 0, 1, "Ansi? YES", "JOHN DOE"},
      {"RemoteFlag 0", 1, 0, 5, 8, 1, 0, 60, 2, true, 0, 0, 1, "Ansi? YES", "JOHN DOE"},
      {"RateCode 10", 1, 1, 10, 0, 1, 0, 60, 2, true, 0, 0, 1, "Ansi? YES", "JOHN DOE"},
      {"user past the range", 0, 1, 5, 0, 1, 0, 60, 4, true, 0, 0, 1, "Ansi? YES", ""},
      {"user negative", 0, 1, 5, 0, 1, 0, 60, -3, true, 0, 0, 1, "Ansi? YES", ""},
  };
  for (const Case& c : cases) {
    HostFixture fx;
    fx.host.bytes[HostConfig::kComPort] = c.comPort;
    fx.host.bytes[HostConfig::kRemoteFlag] = c.remote;
    fx.host.bytes[HostConfig::kRateCode] = c.rate;
    fx.host.bytes[HostConfig::kLockedRateCode] = c.locked;
    fx.host.bytes[HostConfig::kAnsiFlag] = c.ansi;
    fx.host.bytes[HostConfig::kHandshakeFlag] = c.handshake;
    fx.host.bytes[HostConfig::kMinutesLeft] = c.minutes;
    PutI32(fx.host.bytes, HostConfig::kUserNumber, c.userNumber);
    fx.WriteHost();
    DoorHarness h;
    h.session.call().host = fx.host;
    StartSession(h.session);
    EXPECT_EQ(h.session.call().localMode, c.local) << c.what;
    EXPECT_EQ(h.session.call().ansiMode, c.ansiMode) << c.what;
    EXPECT_EQ(h.session.call().callerName, c.name) << c.what;
    EXPECT_EQ(h.session.call().secondsLeft, c.minutes * 60) << c.what;
    EXPECT_EQ(h.local().RowText(2).substr(0, 6 + strlen(c.name)), std::string("User: ") + c.name)
        << c.what;
    EXPECT_EQ(h.local().RowText(3).substr(0, 17), "Time Left:  3600 ") << c.what;
    EXPECT_EQ(Row(h, 4), c.ansiLine) << c.what;
    EXPECT_EQ(Row(h, 5), c.local ? "LOCAL" : "") << c.what;
    EXPECT_EQ(h.line.everOpened, !c.local) << c.what;
    if (!c.local) {
      EXPECT_EQ(h.line.openPort, c.comPort) << c.what;
      EXPECT_EQ(h.line.openSpeed, c.speed) << c.what;
      EXPECT_EQ(h.line.openHandshake, c.handshakeMode) << c.what;
      EXPECT_EQ(h.line.watchMode, 1) << c.what;
    }
  }
}

}  // namespace
}  // namespace vl
