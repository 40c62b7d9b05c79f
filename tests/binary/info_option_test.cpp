// --help and --version of the real programs: the answer on stdout, exit 0,
// and nothing touched, not even the empty VOUCHLN.CFG a door run leaves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/tool_harness.h"

namespace vl {
namespace {

struct OptionCase {
  const char* program;
  const char* args;
  const char* firstLine;  // of stdout
};

const OptionCase kOptionCases[] = {
    {"vouchln", "--help", "Usage: vouchln HOSTDIR"},
    {"vouchln", "--version", "vouchln " VL_VERSION},
    {"vouchset", "--help", "Usage: vouchset"},
    {"vouchset", "--version", "vouchset " VL_VERSION},
    {"SLMAIL", "--help", "Usage: SLMAIL S MAIL -t TO -s SUBJECT -f FROM -x FILE [-p HOSTDIR]"},
    {"SLMAIL", "--version", "SLMAIL " VL_VERSION},
};

class InfoOption : public ::testing::TestWithParam<OptionCase> {
 protected:
  // stdout of `program args` run in the scratch directory with no terminal;
  // stderr is kept apart in a file outside it. A program that opened its
  // editor or door would wait for keys until the time-out.
  std::string Run(const std::string& program, const std::string& args, int* status) {
    err_ = dir_.path() + ".err";
    return test::Shell("cd " + test::Quote(dir_.path()) + " && timeout 20 " +
                           test::Quote(test::Binary(program)) + " " + args + " </dev/null 2>" +
                           test::Quote(err_),
                       status);
  }
  bool DirEmpty() const { return std::filesystem::is_empty(dir_.path()); }

  test::TempDir dir_;
  std::string err_;
};

TEST_P(InfoOption, AnswersOnStdoutAndTouchesNothing) {
  const OptionCase& c = GetParam();
  int status = -1;
  std::string out = Run(c.program, c.args, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.substr(0, out.find('\n')), c.firstLine) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_TRUE(DirEmpty());
  EXPECT_TRUE(std::filesystem::is_empty(err_)) << "stderr was written";
  std::filesystem::remove(err_);
}

INSTANTIATE_TEST_SUITE_P(Programs, InfoOption, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& p) {
                           return test::Identifier(std::string(p.param.program) + p.param.args);
                         });

// An option with anything after it is the door's command tail as before: the
// door runs, finds no settings and leaves the empty VOUCHLN.CFG.
TEST_F(InfoOption, OptionWithMoreWordsIsTheHostDirectory) {
  for (const char* args : {"--help /srv/bbs", "--version x", "-h", "--HELP"}) {
    int status = -1;
    std::string out = Run("vouchln", args, &status);
    EXPECT_EQ(status, 0) << args;
    EXPECT_EQ(out.find("Usage"), std::string::npos) << args;
    EXPECT_EQ(out.find(VL_VERSION), std::string::npos) << args;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "VOUCHLN.CFG")) << args;
    std::filesystem::remove(dir_ / "VOUCHLN.CFG");
    std::filesystem::remove(err_);
  }
}

// The manual pages name the version --version answers with, so a new
// project version cannot leave them behind.
TEST(ManualPages, CarryTheProjectVersion) {
  for (const char* page : {"vouchln.1", "vouchset.1", "vouchrec.1", "SLMAIL.1"}) {
    std::ifstream in(tools_test::SourceDir() + "/man/" + page);
    std::string title;
    ASSERT_TRUE(std::getline(in, title)) << page;
    EXPECT_NE(title.find("\"Vouchline " VL_VERSION "\""), std::string::npos)
        << page << ": " << title;
  }
}

}  // namespace
}  // namespace vl
