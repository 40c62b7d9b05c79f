// The UUCP lock of a device and the names of the COM ports. The lock
// directory is a scratch one; holders are this test's own processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/failure.h"
#include "platform/log.h"
#include "platform/serial/device_name.h"
#include "platform/serial/port_lock.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

using vl::test::TempDir;

using test::Child;

std::string Ten(int pid) {
  return test::LockText(pid);
}

class SerialLock : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&log_); }
  void TearDown() override { SetLogSink(nullptr); }

  std::string LockFile() const { return dir_ / "LCK..ttyACM0"; }
  std::string ReadLock() const { return Read(LockFile()); }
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
  const std::string device_ = "/dev/ttyACM0";
};

TEST_F(SerialLock, ALockIsTakenOverOnlyWhenNobodyLiveHoldsIt) {
  Child other;
  Child zombie(true);
  struct Case {
    const char* what;
    std::function<std::string()> held;  // the lock file's text before; null: none
    bool taken;
    std::string logged;  // empty: nothing
  };
  const Case cases[] = {
      {"no lock", nullptr, true, ""},
      // PIDs stop well below this.
      {"a dead PID", [] { return std::string("  99999999\n"); }, true, "(PID 99999999) removed"},
      {"a zombie", [&] { return Ten(zombie.pid()); }, true,
       "(PID " + std::to_string(zombie.pid()) + ") removed"},
      {"words", [] { return std::string("modem in use\n"); }, true, "(no PID in it) removed"},
      {"nothing", [] { return std::string(); }, true, "(no PID in it) removed"},
      {"a binary PID", [] { return std::string("\x39\x30\x00\x00", 4); }, true,
       "(no PID in it) removed"},
      {"this process", [] { return Ten(getpid()); }, true, ""},
      {"the unpadded form", [] { return std::to_string(getpid()) + "\n"; }, true, ""},
      {"the process that started this one", [] { return Ten(getppid()); }, false,
       "which started the door: going on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.lines.clear();
    log_.levels.clear();
    std::filesystem::remove(LockFile());
    const std::string before = c.held ? c.held() : "";
    if (c.held) dir_.Write("LCK..ttyACM0", before);
    {
      PortLock lock({dir_.path()});
      lock.Acquire(device_);
      EXPECT_EQ(lock.held(), c.taken ? LockFile() : "");
      // Ten digits, right-aligned, and a line end.
      EXPECT_EQ(ReadLock(), c.taken ? Ten(getpid()) : before);
      if (c.logged.empty()) {
        EXPECT_EQ(log_.lines, std::vector<std::string>{});
      } else {
        EXPECT_TRUE(Logged(c.logged)) << ::testing::PrintToString(log_.lines);
      }
    }
    // Its own lock goes with it; another's stays.
    EXPECT_EQ(std::filesystem::exists(LockFile()), !c.taken);
    EXPECT_FALSE(std::filesystem::exists(dir_ / ("LTMP." + std::to_string(getpid()))));
  }
}

TEST_F(SerialLock, ALiveHolderIsARefusalThatNamesIt) {
  Child other;
  const std::string held = Ten(other.pid());
  dir_.Write("LCK..ttyACM0", held);
  PortLock lock({dir_.path()});
  const std::string message =
      "/dev/ttyACM0 locked by PID " + std::to_string(other.pid()) + " (sleep)";
  try {
    lock.Acquire(device_);
    ADD_FAILURE() << "taken";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 70);
    EXPECT_EQ(f.subject(), message);
  }
  EXPECT_EQ(log_.lines, std::vector<std::string>{message});
  EXPECT_EQ(log_.levels, std::vector<LogLevel>{LogLevel::kError});
  EXPECT_EQ(lock.held(), "");
  EXPECT_EQ(ReadLock(), held);
}

TEST_F(SerialLock, ReleaseLeavesALockThatIsNoLongerOurs) {
  Child other;
  PortLock lock({dir_.path()});
  lock.Acquire(device_);
  ASSERT_EQ(lock.held(), LockFile());
  dir_.Write("LCK..ttyACM0", Ten(other.pid()));
  lock.Release();
  EXPECT_EQ(lock.held(), "");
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
    log_.lines.clear();
    log_.levels.clear();
    PortLock lock(c.dirs);
    lock.Acquire(device_);
    EXPECT_EQ(lock.held(), "");
    EXPECT_EQ(log_.lines, std::vector<std::string>{c.logged});
    EXPECT_EQ(log_.levels, std::vector<LogLevel>{LogLevel::kWarning});
    EXPECT_FALSE(std::filesystem::exists(LockFile()));
  }
}

TEST_F(SerialLock, TheSecondDirectoryServesWhenTheFirstIsMissing) {
  PortLock lock({dir_ / "run-lock", dir_.path()});
  lock.Acquire(device_);
  EXPECT_EQ(lock.held(), LockFile());
  EXPECT_EQ(ReadLock(), Ten(getpid()));
}

TEST(SysopLogLevels, EachLevelIsItsSyslogPriority) {
  EXPECT_EQ(SyslogPriority(LogLevel::kInfo), 6);     // LOG_INFO
  EXPECT_EQ(SyslogPriority(LogLevel::kWarning), 4);  // LOG_WARNING
  EXPECT_EQ(SyslogPriority(LogLevel::kError), 3);    // LOG_ERR
}

TEST(SerialDeviceNames, EachComPortIsTheDeviceTheEnvironmentNames) {
  const struct {
    const char* name;
    const char* value;
  } env[] = {
      {"VOUCHLINE_COM1", "/dev/ttyACM0"},
      {"VOUCHLINE_COM12", "/dev/serial/by-id/usb-Modem_0001-if00"},
      {"VOUCHLINE_COM2", ""},
      {"VOUCHLINE_COM0", "/dev/zero-port"},
      {"VOUCHLINE_COM03", "/dev/leading-zero"},
      {"VOUCHLINE_COM256", "/dev/too-high"},
      {"VOUCHLINE_COMX", "/dev/not-a-number"},
  };
  for (const auto& e : env) setenv(e.name, e.value, 1);
  DeviceNames names = DeviceNames::FromEnvironment();
  for (const auto& e : env) unsetenv(e.name);
  const struct {
    int port;
    const char* device;
  } cases[] = {
      {1, "/dev/ttyACM0"}, {12, "/dev/serial/by-id/usb-Modem_0001-if00"},
      {2, "/dev/ttyS1"},   {3, "/dev/ttyS2"},
      {4, "/dev/ttyS3"},   {255, "/dev/ttyS254"},
  };
  for (const auto& c : cases) EXPECT_EQ(names.ForPort(c.port), c.device) << c.port;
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
