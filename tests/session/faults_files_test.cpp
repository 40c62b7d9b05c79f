// File failures in the middle of a whole call: the host's records turned
// read-only or removed before the upgrade, a full disk under VERIFY.SL2 and
// TEMP.TXT, a display file gone. The failure's number on the local screen,
// nothing more to the caller, and the board as it stood before the failure.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/fault_door.h"

namespace vl {
namespace {

using test::FaultDoor;
using test::HostFixture;
using test::Progress;

struct FileFault {
  const char* what;
  const char* armedBy;  // the display file whose open arms the fault
  const char* target;   // the file it hits, by name
  const char* op;       // the operation that fails; null: the file is removed when armed
  int err;
  int number;     // shown on the local screen
  Progress done;  // the board afterwards; -1 for the removed file
};

const FileFault kFaults[] = {
    {"USER.SL2 read-only", "WELCOME", "USER.SL2", "write", EACCES, 70, {0, 0, 0, 0}},
    {"USER.SL2 removed", "WELCOME", "USER.SL2", nullptr, 0, 53, {-1, 0, 0, 0}},
    {"CONFIG.SL2 read-only", "WELCOME", "CONFIG.SL2", "write", EROFS, 70, {1, 0, 0, 0}},
    {"CONFIG.SL2 removed", "WELCOME", "CONFIG.SL2", nullptr, 0, 53, {1, -1, 0, 0}},
    {"VERIFY.SL2 on a full disk", "WELCOME", "VERIFY.SL2", "write", ENOSPC, 61, {1, 1, 0, 0}},
    {"VERIFY.SL2 read-only", "WELCOME", "VERIFY.SL2", "open", EACCES, 70, {1, 1, 0, 0}},
    {"TEMP.TXT not creatable", "WELCOME", "TEMP.TXT", "open", EACCES, 70, {1, 1, 1, 0}},
    {"TEMP.TXT on a full disk", "WELCOME", "TEMP.TXT", "write", ENOSPC, 61, {1, 1, 1, 0}},
    {"PHONE removed", "FIRST", "PHONE.ANS", nullptr, 0, 53, {0, 0, 0, 0}},
    {"PASS removed", "FIRST", "PASS.ANS", nullptr, 0, 53, {0, 0, 0, 0}},
    {"DISC removed", "FIRST", "DISC.ANS", nullptr, 0, 53, {0, 0, 0, 0}},
    {"WELCOME removed", "FIRST", "WELCOME.ANS", nullptr, 0, 53, {0, 0, 0, 0}},
    {"VERIFY removed", "FIRST", "VERIFY.ANS", nullptr, 0, 53, {1, 1, 1, 0}},
};

std::string Path(const HostFixture& fx, const std::string& name) {
  return name.ends_with(".SL2") && name != "VERIFY.SL2" ? fx.HostFile(name) : fx.doorDir + name;
}

TEST(FileFaults, ARemoteCallEndsWithTheFailureAndKeepsWhatWasWritten) {
  for (const FileFault& c : kFaults) {
    SCOPED_TRACE(c.what);
    HostFixture fx;
    test::MailingBoard(fx);
    const test::BbsFiles start = test::ReadBbs(fx);
    const test::BbsFiles verified = test::VerifiedBbs(fx, start);
    FaultDoor d;
    test::SuccessfulCall(d.line);
    const std::string target = Path(fx, c.target);
    bool armed = false;
    long sendsAtFault = -1;
    test::FaultHookGuard guard([&](std::string_view op, std::string_view path) {
      if (!armed && op == "open" && test::BaseName(path) == std::string(c.armedBy) + ".ANS") {
        armed = true;
        if (!c.op) std::filesystem::remove(target);
      }
      if (!armed || test::BaseName(path) != c.target) return 0;
      if (c.op ? op == c.op : op == "open") {
        if (sendsAtFault < 0) sendsAtFault = static_cast<long>(d.line.sends.size());
        return c.err;
      }
      return 0;
    });
    ASSERT_EQ(d.Run(fx), 0);
    ASSERT_TRUE(armed);
    ASSERT_GE(sendsAtFault, 0) << "the fault was never met";

    Screen& local = d.console.screen();
    EXPECT_EQ(local.RowTrimmed(2), "A fatal error has occured!");
    EXPECT_EQ(local.RowTrimmed(3), std::to_string(c.number));
    EXPECT_FALSE(d.CarrierLostShown());

    const test::BbsFiles now = test::ReadBbs(fx);
    EXPECT_EQ(test::ProgressOf(now, start, verified), c.done);
    EXPECT_FALSE(now.temp) << "TEMP.TXT left behind";
    if (!c.op) {
      EXPECT_FALSE(std::filesystem::exists(target)) << "made afresh";
    }

    // Not a byte more to whoever is on line; the port closed, DTR as it was.
    EXPECT_EQ(static_cast<long>(d.line.sends.size()), sendsAtFault);
    ASSERT_FALSE(d.line.log.empty());
    EXPECT_EQ(d.line.log.back(), "close");
    EXPECT_EQ(d.line.dtr, 1);
    EXPECT_EQ(d.line.dtrDrops, d.line.dials);
  }
}

// On the local console a display file that is gone is the command
// interpreter's message, and the call goes on to the end.
TEST(FileFaults, ALocalCallShowsFileNotFoundAndGoesOn) {
  for (const char* name : {"PHONE", "PASS", "DISC", "WELCOME", "VERIFY"}) {
    SCOPED_TRACE(name);
    HostFixture fx;
    fx.host.bytes[HostConfig::kComPort] = 0;
    fx.host.bytes[HostConfig::kAnsiFlag] = 0;
    test::MailingBoard(fx);
    const test::BbsFiles start = test::ReadBbs(fx);
    FaultDoor d;
    test::SuccessfulLocalCall(d.console);
    const std::string file = std::string(name) + ".TXT";
    test::FaultHookGuard guard([&](std::string_view op, std::string_view path) {
      if (op == "open" && test::BaseName(path) == "FIRST.TXT") fx.Remove(file);
      return 0;
    });
    ASSERT_EQ(d.Run(fx), 0);
    const std::string& shown = d.console.transcript();
    EXPECT_EQ(test::Count(shown, "File not found - " + file + "\r\n"), 1u);
    EXPECT_EQ(shown.find("fatal error"), std::string::npos);
    EXPECT_EQ(d.console.pendingExpectations(), 0u);
    EXPECT_EQ(test::ReadBbs(fx), test::VerifiedBbs(fx, start));
  }
}

}  // namespace
}  // namespace vl
