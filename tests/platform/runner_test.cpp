#include "platform/runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (dir_.path() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  // An executable shell script named `name` in the scratch directory (on PATH).
  void Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    dir_.Write(name, "#!/bin/sh\n" + body);
    chmod((dir_ / name).c_str(), mode);
  }

  test::TempDir dir_{true};
  std::string oldPath_;
};

TEST_F(Runner, EachArgumentArrivesWholeAndNothingElseRuns) {
  Script("SHOWARGS", "printf '%s\\n' \"$#\"; for a; do printf '<%s>\\n' \"$a\"; done\n");
  const std::string hostile =
      "x; touch semi | touch pipe & touch amp $(touch dollar) `touch tick` < in > out \" ' * \n"
      "touch newline";
  RunResult r = RunProgram({"SHOWARGS", "-s", "Sysop Name", hostile, "", "  two  blanks  "});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "5\n<-s>\n<Sysop Name>\n<" + hostile + ">\n<>\n<  two  blanks  >\n");
  for (const char* made : {"semi", "pipe", "amp", "dollar", "tick", "out", "newline"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_ / made)) << made;
  }
}

TEST_F(Runner, OutputOfBothStreamsAndTheExitStatusComeBack) {
  Script("TALK", "echo out; echo err >&2; exit 3\n");
  RunResult r = RunProgram({"TALK"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.output, "out\nerr\n");
}

TEST_F(Runner, InputIsEmptyWhateverTheDoorHasOnItsOwn) {
  Script("ASK", "if read line; then echo \"got $line\"; else echo eof; fi\n");
  // The door's own input holds a typed line; the program must not see it.
  int typed[2];
  ASSERT_EQ(pipe(typed), 0);
  ASSERT_EQ(write(typed[1], "hello\n", 6), 6);
  close(typed[1]);
  int saved = dup(STDIN_FILENO);
  dup2(typed[0], STDIN_FILENO);
  close(typed[0]);
  RunResult r = RunProgram({"ASK"});
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_EQ(r.output, "eof\n");
}

// A given input reaches the program whole, from its start, and nothing of
// the door's own input with it.
TEST_F(Runner, AGivenInputIsTheProgramsWholeInput) {
  Script("COPY", "cat; echo end\n");
  test::TempDir scratch;
  const std::string text = "line one\n.\nline three, no end";
  scratch.Write("in", text);
  int in = open((scratch / "in").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  RunHooks hooks;
  hooks.inputFd = in;
  RunResult r = RunProgram({"COPY"}, hooks);
  close(in);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.output, text + "end\n");
}

TEST_F(Runner, LongOutputIsCappedButTheProgramFinishes) {
  Script("FLOOD",
         "i=0; while [ $i -lt 3000 ]; do echo 0123456789012345678901234567890123456789;"
         " i=$((i+1)); done; echo done >&2; exit 4\n");
  RunResult r = RunProgram({"FLOOD"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.status, 4);
  EXPECT_LT(r.output.size(), 3000u * 41u);
  EXPECT_GE(r.output.size(), 4096u);
  const std::string line = "0123456789012345678901234567890123456789\n";
  EXPECT_EQ(r.output.substr(0, 2 * line.size()), line + line);
}

TEST_F(Runner, ProgramGetsOrdinarySignals) {
  // With SIGPIPE left ignored, `yes` would complain about the closed pipe.
  struct sigaction old;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  Script("PIPED", "yes | head -c 6\n");
  RunResult r = RunProgram({"PIPED"});
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(r.output, "y\ny\ny\n");
}

TEST_F(Runner, MissingProgramIsNotStarted) {
  Script("NOEXEC", "echo never\n", 0644);
  dir_.Write("plain", "x");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"VL-NO-SUCH-PROGRAM", "arg"},
      {dir_ / "missing"},
      {dir_ / "NOEXEC"},
      {dir_ / "plain/x"},
  };
  for (const auto& argv : cases) {
    RunResult r = RunProgram(argv);
    EXPECT_FALSE(r.started) << (argv.empty() ? "(empty)" : argv[0]);
    EXPECT_EQ(r.output, "");
  }
}

TEST_F(Runner, ProgramKilledBySignalIsReported) {
  Script("DIE", "kill -TERM $$\n");
  RunResult r = RunProgram({"DIE"});
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.status, 128 + SIGTERM);
}

// A FIFO the test holds shut: a program reading it waits until Release. A
// hang guard of 20 s in the scripts keeps a broken runner from hanging the
// suite; nothing here is measured in time.
class Gate {
 public:
  explicit Gate(const std::string& path) : path_(path) { mkfifo(path.c_str(), 0600); }
  ~Gate() { Release(); }
  void Release() {
    if (released_) return;
    released_ = true;
    // Opens once a reader is there; a hang guard of 20 s as below.
    for (int i = 0; i < 2000; ++i) {
      int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        close(fd);
        return;
      }
      usleep(10000);
    }
  }

 private:
  std::string path_;
  bool released_ = false;
};

int PidIn(const std::string& path) {
  std::ifstream in(path);
  int pid = 0;
  in >> pid;
  return pid;
}

bool Alive(int pid) {
  return pid > 0 && kill(pid, 0) == 0;
}

using test::Eventually;

TEST_F(Runner, TheExitCountsNotTheOutputsEnd) {
  Gate gate(dir_ / "gate");
  // The background child keeps stdout and stderr open until the gate opens.
  Script("DELIVER", "(timeout 20 cat " + dir_ / "gate" + " >/dev/null; echo late) &\n" +
                        "echo $! > " + dir_ / "bg.pid" + "\necho posted\nexit 5\n");
  RunResult r = RunProgram({"DELIVER"});
  const int background = PidIn(dir_ / "bg.pid");
  EXPECT_TRUE(Alive(background)) << "returned only once the background child was gone";
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.output, "posted\n");
  gate.Release();
}

TEST_F(Runner, ATickThatThrowsLeavesTheProgramToFinishAndWatched) {
  Gate gate(dir_ / "gate");
  // Once let go, it talks far past a pipe's buffer and then marks its end:
  // with nobody reading, it would block or die of SIGPIPE first.
  Script("SLOW", "echo $$ > " + dir_ / "slow.pid" + "\ntimeout 20 cat " + dir_ / "gate" +
                     " >/dev/null\ni=0; while [ $i -lt 5000 ]; do echo " + std::string(60, 'x') +
                     "; i=$((i+1)); done\ntouch " + dir_ / "finished" + "\n");
  const std::string lockPath = dir_ / "LOCK";
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  int ticks = 0;
  const std::string after = dir_ / "after";
  RunHooks hooks;
  hooks.tick = [&] {
    if (++ticks == 3) throw std::runtime_error("door ends");
  };
  hooks.keepFd = lock;
  hooks.afterExit = [after] { close(open(after.c_str(), O_WRONLY | O_CREAT, 0600)); };
  EXPECT_THROW(RunProgram({"SLOW"}, hooks), std::runtime_error);
  EXPECT_EQ(ticks, 3);
  close(lock);

  const int pid = PidIn(dir_ / "slow.pid");
  EXPECT_TRUE(Alive(pid)) << "the program was not left running";
  // The watcher holds the lock while the program runs.
  int other = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(std::filesystem::exists(after));

  gate.Release();
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(dir_ / "finished"); }));
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(after); }));
  EXPECT_TRUE(Eventually([&] { return flock(other, LOCK_EX | LOCK_NB) == 0; }));
  close(other);
  waitpid(pid, nullptr, 0);
}

// A program still running at its limit on the runner's clock (here one that
// moves a second per tick) gets SIGTERM, and SIGKILL after the grace if it
// ignores that; whatever it started in its group goes with it. The scripts'
// sleeps of 20 s are hang guards only.
TEST_F(Runner, AProgramPastItsLimitIsEndedWithWhatItStarted) {
  struct Case {
    const char* what;
    const char* body;
    int signal;
    double endsAt;  // on the fake clock, at the least
  };
  const Case cases[] = {
      {"ends at SIGTERM", "exec sleep 20\n", SIGTERM, 10},
      {"ignores SIGTERM", "trap '' TERM\nexec sleep 20\n", SIGKILL, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script("STUCK", "(exec sleep 20) &\necho $! > " + dir_ / "bg.pid" + "\n" + c.body);
    double t = 0;
    RunHooks hooks;
    hooks.tick = [&] { t += 1; };
    hooks.now = [&] { return t; };
    hooks.limit = 10;
    hooks.killGrace = 3;
    int startedPid = 0;
    hooks.started = [&](int pid) { startedPid = pid; };
    RunResult r = RunProgram({"STUCK"}, hooks);
    EXPECT_GT(startedPid, 0);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_GE(t, c.endsAt);
    EXPECT_LT(t, c.endsAt + 3);
    const int background = PidIn(dir_ / "bg.pid");
    EXPECT_TRUE(Eventually([&] { return test::ProcessEnded(background); })) << "its child lives on";
  }
  Script("QUICK", "exit 0\n");
  double t = 0;
  RunHooks hooks;
  hooks.now = [&] { return t; };
  hooks.limit = 10;
  RunResult r = RunProgram({"QUICK"}, hooks);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(r.status, 0);
}

// The program inherits the lock's descriptor, so the lock outlives a door
// killed outright.
TEST_F(Runner, TheProgramInheritsTheKeptDescriptor) {
  const std::string lockPath = dir_ / "LOCK";
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  Script("SHOWFD", "readlink /proc/$$/fd/" + std::to_string(lock) + "\n");
  RunHooks hooks;
  hooks.keepFd = lock;
  RunResult r = RunProgram({"SHOWFD"}, hooks);
  EXPECT_EQ(r.output, lockPath + "\n");
  EXPECT_EQ(RunProgram({"SHOWFD"}).output, "");
  close(lock);
}

// A door that ends while the program runs leaves the limit to the watcher,
// which ends the program when the rest of its time is up, runs afterStop and
// afterExit, and lets go of the lock.
TEST_F(Runner, TheWatcherKeepsTheLimit) {
  Script("STUCK", "echo $$ > " + dir_ / "stuck.pid" + "\ntrap '' TERM\nexec sleep 20\n");
  const std::string lockPath = dir_ / "LOCK";
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  double t = 0;
  RunHooks hooks;
  hooks.now = [&] { return t; };
  // The tick that ends the door comes at 3 s; 0.2 s of the limit are left.
  hooks.tick = [&] {
    t += 1;
    if (t >= 3) throw std::runtime_error("door ends");
  };
  hooks.limit = 3.2;
  hooks.killGrace = 0.1;
  hooks.keepFd = lock;
  const std::string stopped = dir_ / "stopped", after = dir_ / "after";
  hooks.afterStop = [stopped] { close(open(stopped.c_str(), O_WRONLY | O_CREAT, 0600)); };
  hooks.afterExit = [after, stopped] {
    if (std::filesystem::exists(stopped)) close(open(after.c_str(), O_WRONLY | O_CREAT, 0600));
  };
  EXPECT_THROW(RunProgram({"STUCK"}, hooks), std::runtime_error);
  close(lock);
  const int pid = PidIn(dir_ / "stuck.pid");
  EXPECT_TRUE(Eventually([&] { return test::ProcessEnded(pid); })) << "left running past its limit";
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(after); }));
  int other = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_TRUE(Eventually([&] { return flock(other, LOCK_EX | LOCK_NB) == 0; }));
  close(other);
  waitpid(pid, nullptr, WNOHANG);
}

}  // namespace
}  // namespace vl
