// What make install puts in place, from the build the tests run against:
// stripped programs, the sample files beside the display files, the licence
// beside the README.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/private_mounts.h"
#include "tests/support/tmux.h"
#include "tests/support/tool_harness.h"
#include "tests/support/tree_snapshot.h"

namespace vl {
namespace {

namespace fs = std::filesystem;
using tools_test::Result;
using tools_test::Scratch;
using tools_test::SourceDir;

// make install's own command, with the build the tests use and a staging
// directory under `s` (stage/, PREFIX /usr); the build steps before it have
// been done. False, with the failure recorded, when it did not install.
bool Install(const Scratch& s) {
  const std::string build = fs::path(test::BinDir()).parent_path().string();
  Result plan = s.Sh("make -s -n -C " + test::Quote(SourceDir()) + " install DESTDIR=" +
                     test::Quote(s.Path("stage")) + " PREFIX=/usr BUILD=" + test::Quote(build));
  EXPECT_EQ(plan.status, 0) << plan.err;
  size_t at = plan.out.find("cmake --install");
  EXPECT_NE(at, std::string::npos) << plan.out;
  if (plan.status != 0 || at == std::string::npos) return false;
  size_t begin = plan.out.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::string install = plan.out.substr(begin, plan.out.find('\n', at) - begin);
  Result r = s.Sh("cd " + test::Quote(SourceDir()) + " && " + install + " >/dev/null");
  EXPECT_EQ(r.status, 0) << install << "\n" << r.err;
  return r.status == 0;
}

TEST(Install, StrippedProgramsSamplesAndLicence) {
  Scratch s;
  ASSERT_TRUE(Install(s));

  for (const char* program : {"vouchln", "vouchset", "vouchrec", "SLMAIL"}) {
    std::string path = s.Path("stage/usr/bin/") + program;
    ASSERT_TRUE(fs::exists(path)) << program;
    // A stripped program has no symbol table left.
    Result sections = s.Sh("readelf -S " + test::Quote(path));
    ASSERT_EQ(sections.status, 0) << sections.err;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << program;
    EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << program;
  }
  for (const char* file : {"BADNUM.SL2", "VERIFY.SL2", "GOODNUM.SL2.sample", "FIRST.ANS",
                           "VERIFY.TXT", "vouchline.conf"}) {
    EXPECT_EQ(Scratch::Read(s.Path("stage/usr/share/vouchline/") + file),
              Scratch::Read(SourceDir() + "/share/vouchline/" + file))
        << file;
  }
  std::string licence = Scratch::Read(s.Path("stage/usr/share/doc/vouchline/LICENSE"));
  EXPECT_EQ(licence.rfind("MIT License\n\nCopyright (c) 2026 the Vouchline authors\n", 0), 0u)
      << licence;
  EXPECT_TRUE(fs::exists(s.Path("stage/usr/share/doc/vouchline/README.md")));
  EXPECT_EQ(Scratch::Read(s.Path("stage/usr/share/man/man5/vouchline.conf.5")),
            Scratch::Read(SourceDir() + "/man/vouchline.conf.5"));
}

// The README's setup, on the installed samples: the door directory it makes
// passes the check, and a list taken away fails it, changing nothing.
TEST(Install, TheSamplesMakeADoorDirectoryThatPassesTheCheck) {
  Scratch s;
  ASSERT_TRUE(Install(s));
  const std::string bin = s.Path("stage/usr/bin/");
  const std::string door = s.Path("door/");
  const std::string bbs = s.Path("bbs/");
  // A host of a local session (no port to open), and a mail utility.
  Result made = s.Sh("umask 022 && mkdir -p " + test::Quote(door) + " " + test::Quote(bbs) + " " +
                     test::Quote(s.Path("mailer")) + " && cp " +
                     test::Quote(s.Path("stage/usr/share/vouchline")) + "/* " + test::Quote(door) +
                     " && cd " + test::Quote(door) + " && " + test::Quote(bin) +
                     "vouchrec new-cfg VOUCHLN.CFG && " + test::Quote(bin) + "vouchrec new-host " +
                     test::Quote(bbs + "CONFIG.SL2") + " --user-dir " + test::Quote(bbs) +
                     " --user-number 1 --remote-flag 0 --com-port 0 && " + test::Quote(bin) +
                     "vouchrec new-users " + test::Quote(bbs + "USER.SL2") + " && " +
                     test::Quote(bin) + "vouchrec add-user " + test::Quote(bbs + "USER.SL2") +
                     " 'Robin Vance' 5 0 && printf '#!/bin/sh\\nexit 0\\n' > " +
                     test::Quote(s.Path("mailer/SLMAIL")) + " && chmod 755 " +
                     test::Quote(s.Path("mailer/SLMAIL")) + " >/dev/null");
  ASSERT_EQ(made.status, 0) << made.err;
  // A log file of its own: whether this machine runs a log daemon is no
  // part of the setup.
  {
    std::ofstream conf(s.Path("vouchline.conf"));
    conf << "log = " << s.Path("vouchline.log") << "\n";
  }
  const std::string check = "cd " + test::Quote(door) +
                            " && VOUCHLINE_CONF=" + test::Quote(s.Path("vouchline.conf")) +
                            " PATH=" + test::Quote(s.Path("mailer")) + ":\"$PATH\" " +
                            test::Quote(bin) + "vouchln --check " + test::Quote(bbs);
  Result r = s.Sh(check);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("wrong:"), std::string::npos) << r.out;

  fs::remove(door + "VERIFY.SL2");
  auto before = test::TreeSnapshot(s.Path(""));
  r = s.Sh(check);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("wrong: VERIFY.SL2: "), std::string::npos) << r.out;
  // The fix names this install's samples, found beside its programs.
  const std::string samples = fs::canonical(s.Path("stage/usr/share/vouchline")).string();
  EXPECT_NE(r.out.find("(copy it from " + samples + ")\n"), std::string::npos) << r.out;
  EXPECT_EQ(test::TreeSnapshot(s.Path("")), before);
}

// The fenced block of the README's setup section, as a sysop would paste it.
std::string ReadmeSetupBlock() {
  std::string readme = Scratch::Read(SourceDir() + "/README.md");
  size_t section = readme.find("\n## Setting up a door directory\n");
  if (section == std::string::npos) return {};
  size_t open = readme.find("\n```sh\n", section);
  size_t next = readme.find("\n## ", section + 1);
  if (open == std::string::npos || (next != std::string::npos && open > next)) return {};
  open += 7;
  size_t close = readme.find("\n```\n", open);
  return close == std::string::npos ? std::string() : readme.substr(open, close - open + 1);
}

struct Layout {
  const char* name;
  const char* samples;  // where the install puts the sample door directory
  const char* hidden;   // where the other install would, kept empty
};

// The README's setup commands, run as they stand after each kind of
// install, reach a door directory that --check passes. /srv and the sample
// folders are private to the run, so nothing of the machine's is touched.
TEST(Install, TheReadmeSetupBlockReachesACheckedDoorDirectory) {
  std::string why = test::WhyNoPrivateMounts();
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string block = ReadmeSetupBlock();
  ASSERT_FALSE(block.empty()) << "no ```sh block in the README's setup section";
  ASSERT_NE(block.find("vouchln --check"), std::string::npos) << block;
  Scratch s;
  ASSERT_TRUE(Install(s));
  const std::string samples = s.Path("stage/usr/share/vouchline");
  // Whether this machine runs a log daemon is no part of the setup.
  {
    std::ofstream conf(s.Path("vouchline.conf"));
    conf << "log = " << s.Path("vouchline.log") << "\n";
  }
  for (const Layout& layout :
       {Layout{"package", "/usr/share/doc/vouchline/examples", "/usr/local/share/vouchline"},
        Layout{"source", "/usr/local/share/vouchline", "/usr/share/doc/vouchline/examples"}}) {
    SCOPED_TRACE(layout.name);
    const std::string hide =
        std::string(layout.hidden).substr(0, std::string(layout.hidden).rfind('/'));
    const std::string show = layout.samples;
    const std::string script =
        "set -e; mount -t tmpfs vl-srv /srv; " + test::PrivateLocks() + "mkdir -p " +
        test::Quote(hide) + " && mount -t tmpfs vl-hide " + test::Quote(hide) + " && mkdir -p " +
        test::Quote(show) + " && mount --bind " + test::Quote(samples) + " " + test::Quote(show) +
        " && cd / && export VOUCHLINE_CONF=" + test::Quote(s.Path("vouchline.conf")) +
        " PATH=" + test::Quote(s.Path("stage/usr/bin")) + ":/usr/bin:/bin; " + block;
    Result r = s.Sh(test::InPrivateMounts(script));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("wrong:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fine:  /srv/bbs/CONFIG.SL2"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace vl
