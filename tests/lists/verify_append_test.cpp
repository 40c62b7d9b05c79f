// VERIFY.SL2 appends: the record's bytes, one write, and a file left as it
// was when the write fails, also part-way on a real full file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "door/lists/number_lists.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "tests/support/host_fixture.h"

namespace vl {
namespace {

using test::HostFixture;

constexpr char kNumber[] = "5551234";
// Nothing here contends for the file but the neighbour test.
const auto kNoWait = [] {};

TEST(VerifyList, AppendWritesOneRecordInOneWrite) {
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file
    std::string name;
    std::string after;
  };
  const Case cases[] = {
      {"created", nullptr, "JOHN DOE", "5551234\r\n  ^-----JOHN DOE\r\n"},
      {"appended", "5559999\r\n  ^-----A\r\n", "Mary Smith",
       "5559999\r\n  ^-----A\r\n5551234\r\n  ^-----Mary Smith\r\n"},
      {"empty file", "", "X", "5551234\r\n  ^-----X\r\n"},
      {"last line without line end gets one", "5559999\r\n  ^-----A", "B",
       "5559999\r\n  ^-----A\r\n5551234\r\n  ^-----B\r\n"},
      {"lone LF end kept", "5559999\n  ^-----A\n", "B",
       "5559999\n  ^-----A\n5551234\r\n  ^-----B\r\n"},
      {"line ends in a name become blanks", "", "A\r\nB\nC\rD", "5551234\r\n  ^-----A  B C D\r\n"},
      {"empty name", "", "", "5551234\r\n  ^-----\r\n"},
  };
  HostFixture fx;
  for (const Case& c : cases) {
    fx.Remove("VERIFY.SL2");
    if (c.before) fx.Write("VERIFY.SL2", c.before);
    int writes = 0;
    SetFaultHook([&](std::string_view op, std::string_view path) {
      if (op == "write" && path.ends_with("VERIFY.SL2")) ++writes;
      return 0;
    });
    AppendVerified("VERIFY.SL2", kNumber, c.name, kNoWait);
    SetFaultHook(nullptr);
    EXPECT_EQ(writes, 1) << c.what;
    EXPECT_EQ(fx.Read("VERIFY.SL2"), c.after) << c.what;
    EXPECT_TRUE(AlreadyVerified("VERIFY.SL2", kNumber)) << c.what;
  }
}

TEST(VerifyList, AppendFailureIsReportedAndTheFileKept) {
  struct Case {
    const char* what;
    std::string before;
    int err, number;
  };
  const Case cases[] = {
      {"disk full, empty file", "", ENOSPC, 61},
      {"quota, records before", "5559999\r\n  ^-----A\r\n", EDQUOT, 61},
      {"no line end at the end", "5559999\r\n  ^-----A", ENOSPC, 61},
  };
  HostFixture fx;
  for (const Case& c : cases) {
    fx.Write("VERIFY.SL2", c.before);
    SetFaultHook([&](std::string_view op, std::string_view path) {
      return op == "write" && path.ends_with("VERIFY.SL2") ? c.err : 0;
    });
    try {
      AppendVerified("VERIFY.SL2", kNumber, "X", kNoWait);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), c.number) << c.what;
    }
    SetFaultHook(nullptr);
    EXPECT_EQ(fx.Read("VERIFY.SL2"), c.before) << c.what;
  }
}

// Two doors append at once: A has taken the file's length when B comes to
// append, and then A's write fails. A's cut-back must not take B's record
// with it: B waits for A (its wait runs meanwhile), and appends after.
TEST(VerifyList, ACutBackNeverErasesANeighboursRecord) {
  const std::string before = "5559999\r\n  ^-----A\r\n";
  const std::string neighbour = "5550002\r\n  ^-----NEIGHBOUR\r\n";
  HostFixture fx;
  fx.Write("VERIFY.SL2", before);
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  pid_t b = -1;
  SetFaultHook([&](std::string_view op, std::string_view path) {
    if (op != "write" || !path.ends_with("VERIFY.SL2") || b >= 0) return 0;
    b = fork();
    // In B the hook (b == 0 there) injects nothing.
    if (b == 0) {
      // A's descriptor, lock and all, must not come along: a door of its own.
      close_range(3, static_cast<unsigned>(told[1]) - 1, 0);
      close_range(static_cast<unsigned>(told[1]) + 1, ~0U, 0);
      bool said = false;
      auto say = [&](char c) {
        if (write(told[1], &c, 1) != 1) _exit(3);
      };
      try {
        AppendVerified("VERIFY.SL2", "5550002", "NEIGHBOUR", [&] {
          if (!std::exchange(said, true)) say('w');
          poll(nullptr, 0, 1);
        });
      } catch (...) {
        _exit(1);
      }
      if (!said) say('d');
      _exit(0);
    }
    // B is waiting for the file, or (without the lock) has appended.
    close(told[1]);
    char c = 0;
    if (b < 0 || read(told[0], &c, 1) != 1) return EIO;
    return ENOSPC;
  });
  int number = 0;
  try {
    AppendVerified("VERIFY.SL2", kNumber, "JOHN DOE", kNoWait);
  } catch (const Failure& f) {
    number = f.number();
  }
  SetFaultHook(nullptr);
  ASSERT_GT(b, 0);
  int status = 0;
  ASSERT_EQ(waitpid(b, &status, 0), b);
  close(told[0]);
  EXPECT_EQ(number, 61);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(fx.Read("VERIFY.SL2"), before + neighbour);
}

TEST(VerifyList, AppendToAFifoIsRefusedWithoutWaitingForAReader) {
  HostFixture fx;
  fx.Remove("VERIFY.SL2");
  ASSERT_EQ(mkfifo((fx.doorDir + "VERIFY.SL2").c_str(), 0600), 0);
  try {
    AppendVerified("VERIFY.SL2", kNumber, "X", kNoWait);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 75);
  }
}

// VERIFY.SL2 holding `before` alone on a tmpfs that a second file then fills,
// so the append finds only what is left of the file's last page; in a child
// in a private mount namespace. Returns the failure number (0: none) and the
// file afterwards, or "" with `why` set when the mounts cannot be had.
struct FullDiskAppend {
  int failure = -1;
  std::string after;
  std::string why;
};

FullDiskAppend AppendOnFullTmpfs(const std::string& dir, const std::string& before) {
  FullDiskAppend r;
  int fds[2];
  if (pipe(fds) != 0) return {-1, "", "no pipe"};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto say = [&](const std::string& s) {
      for (size_t at = 0; at < s.size();) {
        ssize_t n = write(fds[1], s.data() + at, s.size() - at);
        if (n <= 0) _exit(3);
        at += static_cast<size_t>(n);
      }
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
      _exit(2);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(2);
    const std::string verify = dir + "/VERIFY.SL2";
    const std::string fill = dir + "/fill";
    int v = open(verify.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (v < 0 || write(v, before.data(), before.size()) != static_cast<ssize_t>(before.size()))
      _exit(4);
    close(v);
    int f = open(fill.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char page[4096] = {};
    while (write(f, page, sizeof page) > 0) {
    }
    while (write(f, page, 1) > 0) {
    }
    close(f);
    int number = 0;
    try {
      AppendVerified(verify, kNumber, "JOHN DOE", kNoWait);
    } catch (const Failure& e) {
      number = e.number();
    }
    say(std::to_string(number) + "\n" + ReadFileBytes(verify));
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return {-1, "", "no private tmpfs here"};
  if (WEXITSTATUS(status) != 0) return {-1, "", "child failed"};
  size_t nl = got.find('\n');
  r.failure = std::stoi(got.substr(0, nl));
  r.after = got.substr(nl + 1);
  return r;
}

// `size` bytes of records of other numbers, the last without its line end
// when `open` is set.
std::string Records(size_t size, bool open = false) {
  const std::string tail = open ? "" : "\r\n";
  std::string s;
  while (s.size() + 60 < size) s += "5559999\r\n  ^-----A CALLER\r\n";
  s += "5558888\r\n  ^-----";
  s += std::string(size - s.size() - tail.size(), 'N') + tail;
  return s;
}

TEST(VerifyList, AppendOnAFileSystemThatFillsUpIsWholeOrNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "mounts need root";
  // The record is 27 bytes ("5551234\r\n  ^-----JOHN DOE\r\n"); what is left
  // of the last page is all the room there is.
  const std::string record = "5551234\r\n  ^-----JOHN DOE\r\n";
  struct Case {
    const char* what;
    std::string before;
    bool fits;
  };
  const Case cases[] = {
      {"no room at all", Records(4096), false},
      {"room for the number only", Records(4096 - 9), false},
      {"room for all but the last byte", Records(4096 - 26), false},
      {"room for the line end it adds only", Records(4096 - 2, true), false},
      {"room for it all", Records(4096 - 27), true},
  };
  HostFixture fx;
  const std::string dir = fx.root + "tmpfs";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (const Case& c : cases) {
    FullDiskAppend r = AppendOnFullTmpfs(dir, c.before);
    if (!r.why.empty()) GTEST_SKIP() << r.why;
    if (c.fits) {
      EXPECT_EQ(r.failure, 0) << c.what;
      EXPECT_EQ(r.after, c.before + record) << c.what;
    } else {
      EXPECT_EQ(r.failure, 61) << c.what;
      EXPECT_EQ(r.after, c.before) << c.what;
    }
  }
}

}  // namespace
}  // namespace vl
