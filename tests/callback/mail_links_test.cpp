// TEMP.TXT in a door directory others can write: whatever was planted under
// its name is never written through, and the mail still goes out whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "door/callback/mail.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

// lstat looks at the name itself and does not follow a link, so a dangling link still counts as
// present.
bool Present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Each case plants something first and takes its snapshots afterwards, so they show what the mail
// run alone changed. The plants use the relative name TEMP.TXT, which must land in the door
// directory for the last check to mean anything.
TEST(MailScratchFile, NothingPlantedUnderItsNameIsWrittenThrough) {
  struct Case {
    const char* what;
    std::function<void(HostFixture&)> plant;
    const char* untouched;  // a file that must stay as it was, beside USER.SL2
  };
  const Case cases[] = {
      {"symbolic link to USER.SL2",
       [](HostFixture& fx) { ASSERT_EQ(symlink(fx.HostFile("USER.SL2").c_str(), "TEMP.TXT"), 0); },
       nullptr},
      {"hard link to USER.SL2",
       [](HostFixture& fx) { ASSERT_EQ(link(fx.HostFile("USER.SL2").c_str(), "TEMP.TXT"), 0); },
       nullptr},
      {"dangling link",
       [](HostFixture& fx) { ASSERT_EQ(symlink((fx.root + "elsewhere").c_str(), "TEMP.TXT"), 0); },
       nullptr},
      {"the sysop's own temp.txt", [](HostFixture& fx) { fx.Write("temp.txt", "sysop's notes\n"); },
       "temp.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    c.plant(fx);
    const std::string users = fx.Read(fx.HostFile("USER.SL2"));
    const std::string other = c.untouched ? fx.Read(c.untouched) : "";
    DoorHarness h;
    Session& s = h.session;
    s.call().door = fx.door;
    s.call().hostDir = fx.hostDir;
    s.call().callerName = "JOHN DOE";
    s.call().phoneDigits = {'4', '1', '6', '5', '5', '5', '1', '2', '3', '4'};
    SendRefusedNumberMail(s);

    EXPECT_EQ(fx.Read(fx.HostFile("USER.SL2")), users);
    if (c.untouched) {
      // temp.txt differs from the scratch file in case alone and must be neither overwritten nor
      // removed.
      EXPECT_EQ(fx.Read(c.untouched), other);
    }
    // Writing through the dangling link would have created its target.
    EXPECT_FALSE(Present(fx.root + "elsewhere"));
    ASSERT_EQ(fx.MailRuns(), 1);
    // The text can be built again for the comparison because its time comes from the harness's
    // clock, which stands at the same second.
    EXPECT_EQ(fx.MailText(1), RefusedNumberMailText(s));
    EXPECT_FALSE(Present(fx.doorDir + "TEMP.TXT"));
  }
}

}  // namespace
}  // namespace vl
