// Real file-system failures under the real door, each set up in a private
// mount namespace: a read-only bind over USER.SL2 or CONFIG.SL2, the door's
// directory on a full tmpfs, a read-only door directory where only
// VERIFY.SL2 stays writable. The pane shows the failure's number and the
// board keeps what was written before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fault_binary.h"
#include "tests/support/fault_door.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Progress;
using test::Quote;
using test::Tmux;

struct Paths {
  std::string door, user, config, spare, full, out;
};

struct RealFault {
  const char* what;
  // Shell words run in the namespace before the door; they may move the
  // door's directory (the `cd` target) by setting $D.
  std::string (*setup)(const Paths& p);
  int number;
  Progress done;
  std::string verify = "";  // VERIFY.SL2 before the call; "" as the board has it
};

// Records of other numbers, `room` bytes short of a whole 4 KiB page: on a
// full tmpfs, all the room an append finds.
std::string VerifyLeaving(size_t room) {
  std::string s;
  while (s.size() + 60 + room < 4096) s += "5559999\r\n  ^-----A CALLER\r\n";
  s += "5558888\r\n  ^-----";
  return s + std::string(4096 - room - s.size() - 2, 'N') + "\r\n";
}

std::string FullDisk(const Paths& p) {
  return "mount -t tmpfs -o size=256k tmpfs " + Quote(p.full) + " && cp -a " + Quote(p.door) +
         ". " + Quote(p.full) + " && { dd if=/dev/zero of=" + Quote(p.full + "fill") +
         " bs=4k 2>/dev/null; true; } && D=" + Quote(p.full) + " && ";
}

const RealFault kFaults[] = {
    {"USER.SL2 read-only", [](const Paths& p) { return test::ReadOnly(p.user); }, 70, {0, 0, 0, 0}},
    {"CONFIG.SL2 read-only",
     [](const Paths& p) { return test::ReadOnly(p.config); },
     70,
     {1, 0, 0, 0}},
    {"VERIFY.SL2 on a full disk", FullDisk, 61, {1, 1, 0, 0}},
    // The record's first bytes fit, the rest does not: none of it stays.
    {"VERIFY.SL2 filling the disk during the append", FullDisk, 61, {1, 1, 0, 0}, VerifyLeaving(5)},
    {"TEMP.TXT in a read-only directory",
     [](const Paths& p) {
       // VERIFY.SL2 kept writable through a bind of its own.
       return "mount --bind " + Quote(p.door + "VERIFY.SL2") + " " + Quote(p.spare) + " && " +
              test::ReadOnly(p.door) + "mount --bind " + Quote(p.spare) + " " +
              Quote(p.door + "VERIFY.SL2") + " && ";
     },
     70,
     {1, 1, 1, 0}},
};

class RealFileFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    if (std::string why = test::WhyNoPrivateMounts(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(RealFileFaults, TheFailureNumberShowsAndTheBoardKeepsWhatWasWritten) {
  for (const RealFault& c : kFaults) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    fx.host.bytes[HostConfig::kComPort] = 0;
    test::MailingBoard(fx);
    if (!c.verify.empty()) fx.Write("VERIFY.SL2", c.verify);
    const Paths p{fx.doorDir,        fx.HostFile("USER.SL2"), fx.HostFile("CONFIG.SL2"),
                  fx.root + "spare", fx.root + "full/",       fx.root + "out/"};
    test::Shell("mkdir -p " + Quote(p.full) + " " + Quote(p.out) + " && : > " + Quote(p.spare));
    const test::BbsFiles start = test::ReadBbs(fx);
    // The door's directory as the door left it, seen from inside.
    std::string script = "D=" + Quote(p.door) + "; " + c.setup(p) + "cd \"$D\" && { " +
                         Quote(test::Door()) + " " + Quote(fx.hostDir) + "; rc=$?; cp VERIFY.SL2 " +
                         Quote(p.out) + "; ls -a > " + Quote(p.out + "listing") +
                         "; exit $rc; } || { echo SETUP-FAILED; exit 97; }";
    Tmux t(test::InPrivateMounts(script), fx.doorDir);
    auto step = [&](const std::string& shown, const std::string& keys, bool enter) {
      ASSERT_TRUE(t.WaitFor(shown)) << shown << "\n" << t.Text();
      if (!keys.empty()) t.Keys(keys);
      if (enter) t.Keys("Enter", false);
    };
    step("Do you wish to continue?", "y", false);
    step("PHONE screen", "4165551234", true);
    step("PW:", "pw", true);
    step("verification:", "pw", true);
    step("Are you SURE you want to go on?", "", true);
    step("WELCOME screen", "", false);
    step("PW:", "pw", true);
    // A failure before the summary, or at the mail after it.
    std::string shown;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(test::kHangGuard);
    while (shown.empty() && std::chrono::steady_clock::now() < end) {
      std::string text = t.Text();
      if (text.find("A fatal error has occured!") != std::string::npos) shown = "fatal";
      if (text.find("[SPACE]") != std::string::npos) shown = "summary";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(shown.empty()) << t.Text();
    if (shown == "summary") t.Keys(" ");
    ASSERT_EQ(t.WaitExit(10), 0) << t.Text();
    std::vector<std::string> rows = t.Rows();
    size_t at = 0;
    while (at < rows.size() && rows[at] != "A fatal error has occured!") ++at;
    ASSERT_LT(at + 1, rows.size()) << t.Text();
    EXPECT_EQ(rows[at + 1], std::to_string(c.number));

    test::BbsFiles now = test::ReadBbs(fx);
    now.verify = fx.Read(p.out + "VERIFY.SL2");
    const std::string listing = fx.Read(p.out + "listing");
    ASSERT_NE(listing.find("VOUCHLN.CFG"), std::string::npos) << listing;
    now.temp = listing.find("TEMP.TXT") != std::string::npos;
    EXPECT_EQ(test::ProgressOf(now, start, test::VerifiedBbs(fx, start, test::ExpiryToday(fx))),
              c.done);
  }
}

}  // namespace
}  // namespace vl
