// A door directory that other users can write is named in the sysop log at
// start; the door goes on as ever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/log.h"
#include "tests/support/door_harness.h"

namespace vl {
namespace {

using test::DoorHarness;
using test::HostFixture;

TEST(DoorDirectory, WritableByOthersIsLoggedAtStart) {
  struct Case {
    mode_t mode;
    bool logged;
  };
  const Case cases[] = {
      {0755, false}, {0700, false}, {0775, true}, {0757, true}, {01777, false}, {01770, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    HostFixture fx;
    ASSERT_EQ(chmod(fx.doorDir.c_str(), c.mode), 0);
    RecordingSink sink;
    SetLogSink(&sink);
    DoorHarness h;
    h.console.When("continue? ", "n");
    EXPECT_EQ(h.Run(fx), 0);
    SetLogSink(nullptr);
    chmod(fx.doorDir.c_str(), 0755);
    bool logged = false;
    for (const std::string& line : sink.lines)
      if (line.find("writable by other users") != std::string::npos) logged = true;
    EXPECT_EQ(logged, c.logged);
    EXPECT_TRUE(h.line.everOpened) << "the door went on";
  }
}

}  // namespace
}  // namespace vl
