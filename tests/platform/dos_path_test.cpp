// DOS paths from the host under the drive table: each part case-blind below
// the drive's directory, nothing made or renamed, nothing followed out.
#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_snapshot.h"

namespace vl {
namespace {

class DosPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"c/BBS/CONFIG.SL2", "c/BBS/USERS/USER.SL2", "c/Amb/File.txt",
                             "c/Amb/FILE.TXT", "c/Amb/Exact.txt", "c/Amb/EXACT.TXT", "d/X"})
      dir_.Write(name, "x");
    settings_ = Settings::Parse(
        "drive c = " + dir_ / "c" + "\ndrive d = " + dir_ / "d" + "/\ndrive z = /\n",
        "/etc/vouchline.conf", {});
  }
  void TearDown() override { SetSettings(Settings()); }
  test::TempDir dir_;
  Settings settings_;
};

TEST_F(DosPaths, EachPartIsFoundCaseBlindBelowTheDrive) {
  const struct Case {
    const char* typed;
    const char* expected;  // under the scratch directory; "" for none
  } cases[] = {
      {"C:\\BBS\\CONFIG.SL2", "c/BBS/CONFIG.SL2"},
      {"c:\\bbs\\config.sl2", "c/BBS/CONFIG.SL2"},
      {"C:/Bbs/Users/user.sl2", "c/BBS/USERS/USER.SL2"},
      {"C:\\BBS\\USERS\\", "c/BBS/USERS/"},
      {"C:\\", "c/"},
      {"C:", "c/"},
      // A drive's current directory is its root for a door started afresh.
      {"C:BBS\\CONFIG.SL2", "c/BBS/CONFIG.SL2"},
      {"C:\\BBS\\.\\USERS\\..\\CONFIG.SL2", "c/BBS/CONFIG.SL2"},
      {"C:\\NOPE\\..\\BBS\\config.sl2", "c/BBS/CONFIG.SL2"},
      {"C:\\\\BBS\\\\CONFIG.SL2", "c/BBS/CONFIG.SL2"},
      // What is not there stays as typed, so the open fails as not found.
      {"C:\\BBS\\NOPE\\USER.SL2", "c/BBS/NOPE/USER.SL2"},
      {"C:\\bbs\\users\\nope.sl2", "c/BBS/USERS/nope.sl2"},
      // An exact entry wins over its case-blind twins.
      {"C:\\AMB\\File.txt", "c/Amb/File.txt"},
      {"C:\\AMB\\Exact.txt", "c/Amb/Exact.txt"},
      {"d:\\x", "d/X"},
      // Not a drive: for ResolvePath as before.
      {"/srv/bbs/CONFIG.SL2", ""},
      {"BBS\\CONFIG.SL2", ""},
      {"1:\\BBS", ""},
      {":\\BBS", ""},
  };
  auto before = test::TreeSnapshot(dir_.path());
  for (const Case& c : cases) {
    std::optional<std::string> got = MapDrivePath(c.typed, settings_);
    if (*c.expected == 0) {
      EXPECT_FALSE(got) << c.typed << " -> " << *got;
      continue;
    }
    ASSERT_TRUE(got) << c.typed;
    EXPECT_EQ(*got, dir_ / c.expected) << c.typed;
  }
  // A drive at the root: the whole path below it.
  std::string fromRoot = "Z:" + dir_ / "c/bbs/users/user.sl2";
  for (char& ch : fromRoot)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(MapDrivePath(fromRoot, settings_), dir_ / "c/BBS/USERS/USER.SL2");
  EXPECT_EQ(test::TreeSnapshot(dir_.path()), before);
}

TEST_F(DosPaths, WhatCannotBeMappedIsAFailure) {
  const std::string c = dir_ / "c";
  const struct Case {
    const char* typed;
    int number;
    std::string subject;
  } cases[] = {
      {"E:\\BBS\\USERS\\USER.SL2", 76,
       "E:\\BBS\\USERS\\USER.SL2: drive E: is not mapped (set \"drive e = DIR\" in "
       "/etc/vouchline.conf)"},
      {"e:\\", 76, "e:\\: drive E: is not mapped (set \"drive e = DIR\" in /etc/vouchline.conf)"},
      {"C:\\..\\secret", 76, "C:\\..\\secret: climbs out of drive C: (" + c + ")"},
      {"C:\\BBS\\..\\..\\c\\BBS", 76,
       "C:\\BBS\\..\\..\\c\\BBS: climbs out of drive C: (" + c + ")"},
      {"C:..", 76, "C:..: climbs out of drive C: (" + c + ")"},
      {"C:\\AMB\\file.txt", 75,
       "C:\\AMB\\file.txt: both " + c + "/Amb/FILE.TXT and " + c + "/Amb/File.txt match file.txt"},
      {"C:\\amb\\EXACT.txt", 75,
       "C:\\amb\\EXACT.txt: both " + c + "/Amb/EXACT.TXT and " + c +
           "/Amb/Exact.txt match EXACT.txt"},
  };
  for (const Case& k : cases) {
    try {
      MapDrivePath(k.typed, settings_);
      ADD_FAILURE() << k.typed << ": mapped";
    } catch (const Failure& f) {
      EXPECT_EQ(f.number(), k.number) << k.typed;
      EXPECT_EQ(f.subject(), k.subject) << k.typed;
    }
  }
}

// The door's own opens go through the table the process's settings hold.
TEST_F(DosPaths, TheDoorsOpensUseTheProcesssDriveTable) {
  SetSettings(settings_);
  EXPECT_EQ(ReadFileBytes("C:\\BBS\\USERS\\USER.SL2"), "x");
  EXPECT_EQ(ResolvePath("c:\\bbs\\config.sl2"), dir_ / "c/BBS/CONFIG.SL2");
  try {
    File f("C:\\BBS\\NOPE\\USER.SL2", OpenMode::kRead);
    ADD_FAILURE() << "opened";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), 76);
  }
  SetSettings(Settings());
  try {
    ReadFileBytes("C:\\BBS\\USERS\\USER.SL2");
    ADD_FAILURE() << "read without a drive table";
  } catch (const Failure& f) {
    EXPECT_EQ(DescribeFailure(f),
              "failure 76 (path not found): C:\\BBS\\USERS\\USER.SL2: drive C: is not mapped (set "
              "\"drive c = DIR\" in /etc/vouchline.conf)");
  }
}

}  // namespace
}  // namespace vl
