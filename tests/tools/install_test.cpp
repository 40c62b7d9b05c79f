// What make install puts in place, from the build the tests run against:
// stripped programs, the sample files beside the display files, the licence
// beside the README.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/tmux.h"
#include "tests/support/tool_harness.h"

namespace vl {
namespace {

namespace fs = std::filesystem;
using tools_test::Result;
using tools_test::Scratch;
using tools_test::SourceDir;

TEST(Install, StrippedProgramsSamplesAndLicence) {
  Scratch s;
  const std::string build = fs::path(test::BinDir()).parent_path().string();
  // make install's own command, with the build the tests use and a staging
  // directory; the build steps before it have been done.
  Result plan = s.Sh("make -s -n -C " + test::Quote(SourceDir()) + " install DESTDIR=" +
                     test::Quote(s.Path("stage")) + " PREFIX=/usr BUILD=" + test::Quote(build));
  ASSERT_EQ(plan.status, 0) << plan.err;
  size_t at = plan.out.find("cmake --install");
  ASSERT_NE(at, std::string::npos) << plan.out;
  size_t begin = plan.out.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::string install = plan.out.substr(begin, plan.out.find('\n', at) - begin);
  Result r = s.Sh("cd " + test::Quote(SourceDir()) + " && " + install + " >/dev/null");
  ASSERT_EQ(r.status, 0) << install << "\n" << r.err;

  for (const char* program : {"vouchln", "vouchset", "vouchrec"}) {
    std::string path = s.Path("stage/usr/bin/") + program;
    ASSERT_TRUE(fs::exists(path)) << program;
    // A stripped program has no symbol table left.
    Result sections = s.Sh("readelf -S " + test::Quote(path));
    ASSERT_EQ(sections.status, 0) << sections.err;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << program;
    EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << program;
  }
  for (const char* file : {"BADNUM.SL2", "FIRST.ANS", "VERIFY.TXT"}) {
    EXPECT_EQ(Scratch::Read(s.Path("stage/usr/share/vouchline/") + file),
              Scratch::Read(SourceDir() + "/share/vouchline/" + file))
        << file;
  }
  std::string licence = Scratch::Read(s.Path("stage/usr/share/doc/vouchline/LICENSE"));
  EXPECT_EQ(licence.rfind("MIT License\n\nCopyright (c) 2026 the Vouchline authors\n", 0), 0u)
      << licence;
  EXPECT_TRUE(fs::exists(s.Path("stage/usr/share/doc/vouchline/README.md")));
}

}  // namespace
}  // namespace vl
