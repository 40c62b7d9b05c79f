// The UUCP lock of a device and the names of the COM ports, with what the
// sysop log says of each lock's report. The lock directory is a scratch
// one; holders are this test's own processes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "door/session/lock_words.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial/device_name.h"
#include "platform/serial/port_lock.h"
#include "platform/settings.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

using vl::test::TempDir;

using test::Child;

// The lock text this program writes: for PID 1234 that is six blanks, the four digits and a line
// end.
std::string Ten(int pid) {
  return test::LockText(pid);
}

class SerialLock : public ::testing::Test {
 protected:
  // What the sysop log hears of a report.
  void Hear(const PortLockReport& r) {
    log_ = {};
    for (const LockLine& line : LockLines(r)) log_.Write(line.level, line.text);
  }

  std::string LockFile() const { return dir_ / "LCK..ttyACM0"; }
  std::string ReadLock() const { return Read(LockFile()); }
  // A file that is missing or cannot be opened reads as "", the same as an empty one. Where the
  // difference matters, the tests ask for the file's existence as well.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : log_.lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  TempDir dir_;
  RecordingSink log_;
  // Waits pass on this clock and not in real time, so a lock's time of grace costs the suite
  // nothing.
  VirtualClock clock_;
  const std::string device_ = "/dev/ttyACM0";
};

// The PID as four raw bytes in the machine's own order, the form some programs write in place of
// digits.
std::string Binary(int32_t pid) {
  return std::string(reinterpret_cast<const char*>(&pid), sizeof pid);
}

TEST_F(SerialLock, ALockIsTakenOverOnlyWhenNobodyLiveHoldsIt) {
  Child other;
  Child zombie(true);
  enum Outcome { kTaken, kHosts, kRefused };
  const std::string live = std::to_string(other.pid());
  struct Case {
    const char* what;
    std::function<std::string()> held;  // the lock file's text before; null: none
    Outcome outcome;
    std::string logged;  // empty: nothing
  };
  const Case cases[] = {
      {"no lock", nullptr, kTaken, ""},
      // PIDs stop well below this.
      {"a dead PID", [] { return std::string("  99999999\n"); }, kTaken, "(PID 99999999) removed"},
      {"a zombie", [&] { return Ten(zombie.pid()); }, kTaken,
       "(PID " + std::to_string(zombie.pid()) + ") removed"},
      {"words", [] { return std::string("modem in use\n"); }, kTaken, "(no PID in it) removed"},
      {"a dead binary PID", [] { return Binary(99999999); }, kTaken, "(PID 99999999) removed"},
      {"this process", [] { return Ten(getpid()); }, kTaken, ""},
      {"the unpadded form", [] { return std::to_string(getpid()) + "\n"; }, kTaken, ""},
      {"the process that started this one", [] { return Ten(getppid()); }, kHosts,
       "which started the door: going on"},
      // What other programs write for a live holder.
      {"minicom's form", [&] { return Ten(other.pid()).substr(0, 10) + " minicom root\n"; },
       kRefused, "locked by PID " + live},
      {"zero-padded with a name", [&] { return "0" + live + " uucp\n"; }, kRefused,
       "locked by PID " + live},
      {"a tab and no line end", [&] { return "\t" + live; }, kRefused, "locked by PID " + live},
      {"a live binary PID", [&] { return Binary(other.pid()); }, kRefused, "locked by PID " + live},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(LockFile());
    const std::string before = c.held ? c.held() : "";
    if (c.held) dir_.Write("LCK..ttyACM0", before);
    {
      PortLock lock({dir_.path()});
      lock.SetClock(&clock_);
      Hear(lock.Acquire({device_}));
      EXPECT_EQ(lock.report().failure, c.outcome == kRefused ? 70 : 0);
      EXPECT_EQ(lock.files(), c.outcome == kTaken ? std::vector<std::string>{LockFile()}
                                                  : std::vector<std::string>{});
      // Ten digits, right-aligned, and a line end.
      EXPECT_EQ(ReadLock(), c.outcome == kTaken ? Ten(getpid()) : before);
      if (c.logged.empty()) {
        EXPECT_EQ(log_.lines, std::vector<std::string>{});
      } else {
        EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(log_.lines);
      }
    }
    // Its own lock goes with it; another's stays.
    EXPECT_EQ(std::filesystem::exists(LockFile()), c.outcome != kTaken);
    EXPECT_FALSE(std::filesystem::exists(dir_ / ("LTMP." + std::to_string(getpid()))));
  }
}

TEST_F(SerialLock, ALiveHolderIsARefusalThatNamesItQuoted) {
  struct Case {
    const char* name;   // the holder's
    const char* shown;  // as the refusal names it
  };
  // Anyone may name a process; a raw name could rewrite the sysop's screen.
  const Case cases[] = {{"sleep", "\"sleep\""}, {"\r\x1b[2KFix: ok", "\"??[2KFix: ok\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Child other(false, c.name);
    const std::string held = Ten(other.pid());
    dir_.Write("LCK..ttyACM0", held);
    PortLock lock({dir_.path()});
    const std::string message = "/dev/ttyACM0 locked by PID " + std::to_string(other.pid()) + " " +
                                c.shown + " (" + LockFile() + ")";
    const PortLockReport& r = lock.Acquire({device_});
    Hear(r);
    ASSERT_TRUE(r.refused());
    // The failure the door ends with names the holder as the log does.
    const Failure f = LockFailure(r, Failure(r.failure, device_));
    EXPECT_EQ(f.number(), 70);
    EXPECT_EQ(f.subject(), message);
    EXPECT_EQ(r.refusal().holder.pid, other.pid());
    EXPECT_EQ(log_.lines, std::vector<std::string>{message});
    EXPECT_EQ(log_.levels, std::vector<LogLevel>{LogLevel::kError});
    EXPECT_EQ(lock.files(), std::vector<std::string>{});
    EXPECT_EQ(ReadLock(), held);
  }
}

// A lock its owner has made but not yet written (O_EXCL first, the PID
// just after) must not be taken for stale.
TEST_F(SerialLock, ALockWithoutAPidIsGivenTimeToBeWritten) {
  Child other;
  enum Kind { kFile, kDirectory, kFifo };  // a directory cannot be read
  struct Case {
    const char* what;
    Kind kind;
    double age;           // seconds since it was made
    double writtenAfter;  // the owner writes its PID then; < 0: never
    bool taken;
    double waited;  // on the clock, within a tenth
  };
  const Case cases[] = {
      {"written a moment later", kFile, 0, 0.5, false, 0.5},
      {"never written", kFile, 0, -1, true, 3.0},
      {"made long ago", kFile, 3600, -1, true, 0},
      {"made a second ago", kFile, 1, -1, true, 2.0},
      {"unreadable", kDirectory, 0, -1, false, 3.0},
      // Planted: it reads as empty and never waits for a writer.
      {"a FIFO", kFifo, 0, -1, true, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(LockFile());
    if (c.kind == kDirectory)
      std::filesystem::create_directory(LockFile());
    else if (c.kind == kFifo)
      ASSERT_EQ(mkfifo(LockFile().c_str(), 0644), 0);
    else
      dir_.Write("LCK..ttyACM0", "");
    std::filesystem::last_write_time(
        LockFile(), std::filesystem::file_time_type::clock::now() -
                        std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
                            std::chrono::duration<double>(c.age)));
    VirtualClock clock;
    if (c.writtenAfter >= 0)
      clock.Schedule(c.writtenAfter, [&] { std::ofstream(LockFile()) << Ten(other.pid()); });
    PortLock lock({dir_.path()});
    lock.SetClock(&clock);
    const bool refused = lock.Acquire({device_}).failure == 70;
    EXPECT_EQ(refused, !c.taken);
    EXPECT_EQ(lock.files(),
              c.taken ? std::vector<std::string>{LockFile()} : std::vector<std::string>{});
    EXPECT_NEAR(clock.Monotonic(), c.waited, 0.11);
  }
  std::filesystem::remove_all(LockFile());
}

// A door's take-over in a process of its own, stalled at one step until
// told to go on; it stays alive (a live holder) until it is ended.
class Taker {
 public:
  Taker(const std::string& dir, const std::string& device, std::optional<PortLock::Step> stall) {
    if (pipe(up_) != 0 || pipe(down_) != 0) std::abort();
    pid_ = fork();
    if (pid_ != 0) return;
    VirtualClock clock;
    PortLock lock({dir});
    lock.SetClock(&clock);
    lock.SetStepHook([&](PortLock::Step s) {
      if (s != stall) return;
      Tell('s');
      char go;
      (void)!read(down_[0], &go, 1);
    });
    Tell(static_cast<char>(lock.Acquire({device}).failure));
    char end;
    (void)!read(down_[0], &end, 1);
    _exit(0);
  }
  ~Taker() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {up_[0], up_[1], down_[0], down_[1]}) close(fd);
  }
  Taker(const Taker&) = delete;
  int pid() const { return pid_; }
  // What the taker said last: 's' stalled, 0 holding, else its failure.
  int Heard() {
    char c = -1;
    pollfd p{up_[0], POLLIN, 0};
    if (poll(&p, 1, 10000) != 1 || read(up_[0], &c, 1) != 1) return -1;
    return c;
  }
  void GoOn() { (void)!write(down_[1], "g", 1); }

 private:
  void Tell(char c) { (void)!write(up_[1], &c, 1); }
  int pid_ = -1;
  int up_[2] = {-1, -1};
  int down_[2] = {-1, -1};
};

TEST_F(SerialLock, TwoTakersOfOneStaleLockLeaveOneHolder) {
  using Step = PortLock::Step;
  struct Case {
    const char* what;
    Step stall;  // where the first taker is held up while the second runs
    bool firstWins;
  };
  // In the last case the stale file is already gone, so the second finds no lock and makes its
  // own; the first, when let go on, must find that one and be refused. In the third the first
  // still holds the stale file, so the second is refused as in the case before.
  const Case cases[] = {
      // The second takes it over whole; the first must not remove the new lock.
      {"after the look", Step::kOpened, false},
      // The first holds the stale file: the second may not take it from it.
      {"holding the stale file", Step::kFlocked, true},
      {"having checked it", Step::kChecked, true},
      {"having removed it", Step::kUnlinked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("LCK..ttyACM0", "  99999999\n");
    Taker first(dir_.path(), device_, c.stall);
    // Waiting for the 's' puts the first taker at the chosen step before the second starts, with
    // no need for sleeps.
    ASSERT_EQ(first.Heard(), 's');
    Taker second(dir_.path(), device_, std::nullopt);
    // Read before the first goes on, so the second must reach its answer while the first stands
    // still. If it waited for the first's hold on the file, this would give -1 after 10 s.
    const int secondSaid = second.Heard();
    first.GoOn();
    const int firstSaid = first.Heard();
    EXPECT_EQ(firstSaid, c.firstWins ? 0 : 70);
    EXPECT_EQ(secondSaid, c.firstWins ? 70 : 0);
    // Both takers are still alive at this point, so the file must carry the winner's PID and not
    // merely some live one.
    EXPECT_EQ(ReadLock(), Ten(c.firstWins ? first.pid() : second.pid()));
    first.GoOn();
    second.GoOn();
  }
}

TEST_F(SerialLock, ADeviceNamedThroughLinksIsLockedUnderEveryName) {
  Child other;
  // /dev/modem -> /dev/serial/by-id/usb-Modem-if00 -> /dev/ttyACM0.
  const std::vector<std::string> names = {"/dev/modem", "/dev/serial/by-id/usb-Modem-if00",
                                          device_};
  const std::vector<std::string> locks = {LockFile(), dir_ / "LCK..modem",
                                          dir_ / "LCK..usb-Modem-if00"};
  struct Case {
    const char* what;
    int held;  // the index in `locks` of the one another holds; -1: none
  };
  const Case cases[] = {
      {"none held", -1},
      {"the device's held", 0},
      // As minicom -D /dev/modem leaves it.
      {"the first link's held", 1},
      // A program given the by-id name, as the README advises.
      {"the name between held", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& l : locks) std::filesystem::remove(l);
    if (c.held >= 0) std::ofstream(locks[c.held]) << Ten(other.pid());
    PortLock lock({dir_.path()});
    const PortLockReport& r = lock.Acquire(names);
    EXPECT_EQ(r.failure, c.held >= 0 ? 70 : 0);
    if (c.held < 0) {
      EXPECT_EQ(lock.files(), locks);
      for (const std::string& l : locks) EXPECT_EQ(Read(l), Ten(getpid())) << l;
      lock.Release();
    } else {
      EXPECT_EQ(r.refusal().path, locks[c.held]);
    }
    // Nothing of the door's is left behind, and the other's lock stays.
    EXPECT_EQ(lock.files(), std::vector<std::string>{});
    for (size_t at = 0; at < locks.size(); ++at)
      EXPECT_EQ(std::filesystem::exists(locks[at]), static_cast<int>(at) == c.held) << locks[at];
  }
}

TEST_F(SerialLock, ANameTooLongForALockFileIsRefusedAsSuch) {
  struct Case {
    size_t length;
    bool taken;
  };
  // LCK.. and the name must fit a file name's 255 bytes.
  for (const Case& c : {Case{250, true}, Case{251, false}}) {
    SCOPED_TRACE(c.length);
    const std::string name(c.length, 'm');
    PortLock lock({dir_.path()});
    const PortLockReport& r = lock.Acquire({"/dev/" + name, device_});
    Hear(r);
    EXPECT_EQ(r.failure, c.taken ? 0 : 64);
    EXPECT_EQ(lock.files().size(), c.taken ? 2u : 0u);
    if (!c.taken) {
      EXPECT_EQ(log_.lines, std::vector<std::string>{"/dev/" + name +
                                                     ": the name is too long for a lock file "
                                                     "(251 characters)"});
      EXPECT_EQ(log_.levels, std::vector<LogLevel>{LogLevel::kError});
      EXPECT_FALSE(std::filesystem::exists(LockFile()));
    }
  }
}

TEST_F(SerialLock, ReleaseLeavesALockThatIsNoLongerOurs) {
  Child other;
  PortLock lock({dir_.path()});
  lock.Acquire({device_});
  ASSERT_EQ(lock.files(), std::vector<std::string>{LockFile()});
  dir_.Write("LCK..ttyACM0", Ten(other.pid()));
  lock.Release();
  EXPECT_EQ(lock.files(), std::vector<std::string>{});
  EXPECT_EQ(ReadLock(), Ten(other.pid()));
}

TEST_F(SerialLock, WithoutAUsableDirectoryThePortGoesOnUnlocked) {
  struct Case {
    const char* what;
    std::vector<std::string> dirs;
    std::string logged;
  };
  const Case cases[] = {
      {"neither directory",
       {dir_ / "run-lock", dir_ / "var-lock"},
       "no lock directory (" + dir_ / "run-lock" + ", " + dir_ / "var-lock" +
           "): /dev/ttyACM0 used without a lock"},
      // Even root may not make files in /sys.
      {"one that cannot be written",
       {"/sys", dir_.path()},
       "/sys/LTMP." + std::to_string(getpid()) +
           ": Permission denied: /dev/ttyACM0 used without a lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PortLock lock(c.dirs);
    Hear(lock.Acquire({device_}));
    EXPECT_EQ(lock.report().failure, 0);
    EXPECT_EQ(lock.files(), std::vector<std::string>{});
    EXPECT_EQ(log_.lines, std::vector<std::string>{c.logged});
    EXPECT_EQ(log_.levels, std::vector<LogLevel>{LogLevel::kWarning});
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
  }
}

TEST_F(SerialLock, TheSecondDirectoryServesWhenTheFirstIsMissing) {
  PortLock lock({dir_ / "run-lock", dir_.path()});
  lock.Acquire({device_});
  EXPECT_EQ(lock.files(), std::vector<std::string>{LockFile()});
  EXPECT_EQ(ReadLock(), Ten(getpid()));
}

TEST(SysopLogLevels, EachLevelIsItsSyslogPriority) {
  EXPECT_EQ(SyslogPriority(LogLevel::kInfo), 6);     // LOG_INFO
  EXPECT_EQ(SyslogPriority(LogLevel::kWarning), 4);  // LOG_WARNING
  EXPECT_EQ(SyslogPriority(LogLevel::kError), 3);    // LOG_ERR
}

TEST(SerialDeviceNames, EachComPortIsTheDeviceTheSettingsName) {
  const Environment env = {
      {"VOUCHLINE_COM1", "/dev/ttyACM0"},
      {"VOUCHLINE_COM12", "/dev/serial/by-id/usb-Modem_0001-if00"},
      {"VOUCHLINE_COM2", ""},
      {"VOUCHLINE_COM0", "/dev/zero-port"},
      {"VOUCHLINE_COM03", "/dev/leading-zero"},
      {"VOUCHLINE_COM256", "/dev/too-high"},
      {"VOUCHLINE_COMX", "/dev/not-a-number"},
  };
  DeviceNames names = DeviceNames::FromSettings(
      Settings::Parse("com2 = /dev/ttyUSB1\ncom5 = /dev/ttyUSB4\n", "/etc/vl.conf", env));
  const struct {
    int port;
    const char* device;
    const char* origin;
  } cases[] = {
      {1, "/dev/ttyACM0", "VOUCHLINE_COM1"},
      {12, "/dev/serial/by-id/usb-Modem_0001-if00", "VOUCHLINE_COM12"},
      {2, "/dev/ttyUSB1", "/etc/vl.conf:1"},  // an empty variable leaves the file's
      {5, "/dev/ttyUSB4", "/etc/vl.conf:2"},
      {3, "/dev/ttyS2", ""},
      {4, "/dev/ttyS3", ""},
      {255, "/dev/ttyS254", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names.ForPort(c.port), c.device) << c.port;
    EXPECT_EQ(names.Origin(c.port), c.origin) << c.port;
    EXPECT_EQ(names.Named(c.port), *c.origin != 0) << c.port;
  }
}

TEST(SerialDeviceNames, ComWordsAndWhereSymlinksLead) {
  const struct {
    const char* word;
    int port;
  } words[] = {{"COM1", 1},  {"com4", 4},   {"Com255", 255}, {"COM0", 0},       {"COM", 0},
               {"COM01", 0}, {"COM256", 0}, {"COM1x", 0},    {"/dev/ttyS0", 0}, {"1", 0}};
  for (const auto& w : words) EXPECT_EQ(ComNumber(w.word), w.port) << w.word;

  TempDir dir;
  dir.Write("dev/ttyACM0", "");
  std::filesystem::create_directories(dir / "dev/serial/by-id");
  std::filesystem::create_symlink("../../ttyACM0", dir / "dev/serial/by-id/usb-Modem-if00");
  std::filesystem::create_symlink("serial/by-id/usb-Modem-if00", dir / "dev/modem");
  const std::string real = std::filesystem::canonical(dir / "dev/ttyACM0").string();
  EXPECT_EQ(ResolveDevice(dir / "dev/serial/by-id/usb-Modem-if00"), real);
  EXPECT_EQ(ResolveDevice(dir / "dev/modem"), real);
  // Each name on the way, as another program may have been given it.
  EXPECT_EQ(
      NamesToDevice(dir / "dev/modem"),
      (std::vector<std::string>{dir / "dev/modem", dir / "dev/serial/by-id/usb-Modem-if00", real}));
  EXPECT_EQ(NamesToDevice(real), std::vector<std::string>{real});
  try {
    ResolveDevice(dir / "dev/ttyUSB7");
    ADD_FAILURE() << "resolved";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 53);
    EXPECT_EQ(f.subject(), dir / "dev/ttyUSB7");
  }
}

}  // namespace
}  // namespace vl
