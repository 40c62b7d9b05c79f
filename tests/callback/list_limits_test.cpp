// The screening where the lists cannot be read side by side: one
// descriptor free (they need one each; one after another, one in all) or no
// thread to be had. The outcome is the one of reading them one after
// another, never failure 67. Each case runs in a child of its own, its
// limits real.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "door/callback/stages.h"
#include "platform/failure.h"
#include "tests/support/fake_console.h"
#include "tests/support/guarded_child.h"
#include "tests/support/host_fixture.h"
#include "tests/support/sim_line.h"
#include "tests/support/stage_harness.h"

namespace vl {
namespace {

using test::HostFixture;

// Fills every free descriptor but one below a limit set just above the
// highest open one.
std::string LeaveOneDescriptor() {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks of memory open a pipe each time.
  return "the sanitizers need descriptors of their own";
#endif
  int highest = -1;
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) >= 0) highest = fd;
  const int limit = highest + 2;
  std::vector<int> free;
  for (int fd = 0; fd < limit; ++fd)
    if (fcntl(fd, F_GETFD) < 0) free.push_back(fd);
  for (size_t k = 0; k + 1 < free.size(); ++k)
    if (dup2(highest, free[k]) < 0) return "no dup2";
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = static_cast<rlim_t>(limit);
  if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return "no setrlimit";
  const int one = open("/dev/null", O_RDONLY);
  const int two = open("/dev/null", O_RDONLY);
  if (one >= 0) close(one);
  return one >= 0 && two < 0 ? "" : "not one left";
}

// An unprivileged user allowed no process beyond this one.
std::string NoThreads(const std::string& root) {
  if (geteuid() != 0) return "needs root to drop to a user with a process limit";
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
    chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
  chmod(root.c_str(), 0755);
  rlimit rl{1, 1};
  if (setrlimit(RLIMIT_NPROC, &rl) != 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
      setuid(65534) != 0)
    return "cannot become nobody";
  try {
    std::thread t([] {});
    t.join();
    return "threads start all the same";
  } catch (const std::system_error&) {
  }
  return "";
}

enum class Limit { kOneDescriptor, kNoThreads };

TEST(ListLimits, TheOutcomeIsThatOfOneListAfterAnother) {
  struct Lists {
    const char* what;
    const char* good;  // null: no GOODNUM.SL2
    const char* bad;
    const char* verify;
    Outcome outcome;
  };
  const Lists lists[] = {
      {"every list passes the number", "555????\r\n", "5550000\r\n", "", Outcome::kAccepted},
      {"no allowed list", nullptr, "", "5559999\r\n  ^-----A CALLER\r\n", Outcome::kAccepted},
      {"already verified", "555????\r\n", "", "5551234\r\n  ^-----A CALLER\r\n",
       Outcome::kAlreadyVerified},
  };
  int ran = 0;
  std::string skipped;
  for (Limit limit : {Limit::kOneDescriptor, Limit::kNoThreads}) {
    for (const Lists& c : lists) {
      SCOPED_TRACE(std::string(limit == Limit::kOneDescriptor ? "one descriptor free, "
                                                              : "no thread to be had, ") +
                   c.what);
      HostFixture fx;
      if (c.good) {
        fx.Write("GOODNUM.SL2", c.good);
      } else {
        fx.Remove("GOODNUM.SL2");
      }
      fx.Write("BADNUM.SL2", c.bad);
      fx.Write("VERIFY.SL2", c.verify);
      std::optional<std::string> said = test::InGuardedChild([&]() -> std::string {
        VirtualClock clock;
        test::FakeConsole console(clock);
        test::SimLine line(clock);
        Session s(clock, console, line);
        test::ReadyForStage(s, fx);
        // The space bar of the DUPE screen's pause.
        line.Type(" ");
        const std::string why =
            limit == Limit::kOneDescriptor ? LeaveOneDescriptor() : NoThreads(fx.root);
        if (!why.empty()) return "skip: " + why;
        try {
          return std::to_string(static_cast<int>(ScreenNumber(s).outcome()));
        } catch (const Failure& f) {
          return "failure " + std::to_string(f.number());
        }
      });
      ASSERT_TRUE(said.has_value()) << "the screening never came back";
      if (said->rfind("skip: ", 0) == 0) {
        skipped = *said;
        continue;
      }
      ++ran;
      EXPECT_EQ(*said, std::to_string(static_cast<int>(c.outcome)));
    }
  }
  if (ran == 0) GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace vl
