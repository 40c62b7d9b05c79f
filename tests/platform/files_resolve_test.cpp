#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace vl {
namespace {

class FilesResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"FIRST.ANS", "Mixed.Txt", "README", "ReadMe", "readme", "abc", "abC", "aBC", "Abc", "AbC",
          "ABc", "ABC", "HOST/DATA/USER.SL2", "plain", "X[1]", "CAF\x90"}) {
      dir_.Write(name, "x");
    }
  }
  test::TempDir dir_{true};
};

struct ResolveCase {
  const char* typed;
  const char* expected;
};

TEST_F(FilesResolve, BareAndNestedNamesFindTheirEntry) {
  const ResolveCase cases[] = {
      {"FIRST.ANS", "FIRST.ANS"},
      {"first.ans", "FIRST.ANS"},
      {"First.Ans", "FIRST.ANS"},
      {"mixed.txt", "Mixed.Txt"},
      // An exact entry wins; of several case-blind ones the byte-wise smallest,
      // whatever order the directory lists them in.
      {"README", "README"},
      {"readme", "readme"},
      {"ReadMe", "ReadMe"},
      {"Readme", "README"},
      {"aBc", "ABC"},
      {"host/data/user.sl2", "HOST/DATA/USER.SL2"},
      {"host\\data\\user.sl2", "HOST/DATA/USER.SL2"},
      {"HOST\\data/User.Sl2", "HOST/DATA/USER.SL2"},
      {"host\\data\\", "HOST/DATA/"},
      {"./first.ans", "./FIRST.ANS"},
      {"host/../first.ans", "HOST/../FIRST.ANS"},
      {"host//data", "HOST//DATA"},
      // Nothing matches: the typed name stays, so an open fails as not found.
      {"missing.txt", "missing.txt"},
      {"host/nothere/user.sl2", "HOST/nothere/user.sl2"},
      {"plain/first.ans", "plain/first.ans"},
      {"", ""},
      // Only a-z fold: '{' is not '[', and CP437 0x82 is not 0x90.
      {"x[1]", "X[1]"},
      {"x{1]", "x{1]"},
      {"caf\x90", "CAF\x90"},
      {"caf\x82", "caf\x82"},
  };
  for (const ResolveCase& c : cases) {
    EXPECT_EQ(ResolvePath(c.typed), c.expected) << "typed " << c.typed;
  }
}

TEST_F(FilesResolve, AbsolutePathsResolveBelowTheRoot) {
  EXPECT_EQ(ResolvePath(dir_ / "host/Data/user.sl2"), dir_ / "HOST/DATA/USER.SL2");
  std::string backslashed = dir_.path() + "\\HOST\\DATA\\user.sl2";
  EXPECT_EQ(ResolvePath(backslashed), dir_ / "HOST/DATA/USER.SL2");
}

TEST_F(FilesResolve, ResolvedNamesOpen) {
  EXPECT_TRUE(FileExists("first.ans"));
  EXPECT_TRUE(FileExists("host\\data\\user.sl2"));
  EXPECT_EQ(ReadFileBytes("HOST/data/USER.sl2"), "x");
}

}  // namespace
}  // namespace vl
