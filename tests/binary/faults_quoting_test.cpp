// Texts from the host's files under the real door: a UserDir in CONFIG.SL2
// carrying an OSC title, a clear-screen and a line break that starts a
// forged log line. The failure it leads to reaches the
// sysop log and stderr with the path quoted: no control code of it passes,
// and no line of the log is one the host wrote.
#include <gtest/gtest.h>

#include <regex>
#include <span>
#include <sstream>
#include <string>

#include "tests/support/host_fixture.h"
#include "tests/support/tmux.h"

namespace vl {
namespace {

using test::HostFixture;
using test::Quote;

bool HoldsControlCodes(const std::string& text) {
  for (char c : text)
    if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)) return true;
  return false;
}

TEST(QuotedHostTexts, AUserDirWithControlCodesReachesTheLogAndStderrQuoted) {
  HostFixture fx;
  fx.host.bytes[HostConfig::kComPort] = 0;
  const std::string dir = fx.hostDir + "\x1b]0;x\x07\x1b[2J\nvl[1]: ok/";
  ASSERT_LT(dir.size(), HostConfig::kUserDirWidth) << "the field holds 46 bytes";
  StringToPascal(
      std::span<uint8_t>(fx.host.bytes).subspan(HostConfig::kUserDir, HostConfig::kUserDirWidth),
      dir);
  fx.WriteHost();
  const std::string log = fx.root + "vouchln.log";
  fx.Write(fx.root + "vouchline.conf", "log = " + log + "\n");
  int status = -1;
  test::Shell("cd " + Quote(fx.doorDir) + " && VOUCHLINE_CONF=" +
                  Quote(fx.root + "vouchline.conf") + " " + Quote(test::Door()) + " " +
                  Quote(fx.hostDir) + " </dev/null >/dev/null 2>" + Quote(fx.root + "stderr"),
              &status);
  ASSERT_EQ(status, 0);
  const std::string quoted = "\"" + fx.hostDir + "?]0;x??[2J?vl[1]: ok/USER.SL2\"";
  const std::string err = fx.Read(fx.root + "stderr");
  EXPECT_EQ(err, "vouchln: failure 76 (path not found): " + quoted +
                     ": No such file or directory during start-up\n");
  const std::string logged = fx.Read(log);
  EXPECT_FALSE(HoldsControlCodes(logged)) << logged;
  EXPECT_NE(logged.find(quoted), std::string::npos) << logged;
  // Every line is one of the door's own, none begun by the host's text.
  const std::regex own(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d vouchln\[\d+\] \w+: .*)");
  std::istringstream lines(logged);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    EXPECT_TRUE(std::regex_match(line, own)) << line;
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace vl
