// The setup check in a hostile world: it never calls "fine" what the door
// then fails on (a COM1 that is no serial line, an allowed list the door's
// reader finds no number in), never waits on a file that turns into a FIFO
// under it, and never passes a control code of the host's files on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/run/door_check.h"
#include "platform/files.h"
#include "tests/support/checked_bbs.h"
#include "tests/support/guarded_child.h"

namespace vl {
namespace {

using test::Checked;
using test::CheckedBbs;

// The line of the check's text that starts with `head`, or "".
std::string LineStarting(const std::string& text, const std::string& head) {
  size_t at = text.rfind("\n" + head);
  if (text.rfind(head, 0) == 0)
    at = 0;
  else if (at != std::string::npos)
    ++at;
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

TEST(DoorCheckFaults, AComPortThatIsNoSerialLineIsNamedForWhatItIs) {
  struct Case {
    const char* what;
    std::function<std::string(CheckedBbs&)> make;  // the device's path
    const char* said;
  };
  const Case cases[] = {
      {"a FIFO",
       [](CheckedBbs& t) {
         std::string p = t.fx.root + "ttyFIFO";
         EXPECT_EQ(mkfifo(p.c_str(), 0600), 0);
         return p;
       },
       " is a FIFO, not a serial line"},
      {"a regular file",
       [](CheckedBbs& t) {
         t.fx.Write(t.fx.root + "ttyFILE", "");
         return t.fx.root + "ttyFILE";
       },
       " is a regular file, not a serial line"},
      {"a directory", [](CheckedBbs& t) { return t.fx.root + "lock"; },
       " is a directory, not a serial line"},
      {"/dev/null", [](CheckedBbs&) { return std::string("/dev/null"); },
       " is a character device that answers no terminal calls (as /dev/null), not a serial line"},
      {"a link to /dev/null",
       [](CheckedBbs& t) {
         std::filesystem::create_symlink("/dev/null", t.fx.root + "ttyUSB0");
         return t.fx.root + "ttyUSB0";
       },
       " is a character device that answers no terminal calls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckedBbs t;
    t.setting.names.Name(1, c.make(t));
    Checked got = t.Check();
    EXPECT_EQ(got.status, 1) << got.text;
    const std::string line = LineStarting(got.text, "wrong: COM1: ");
    EXPECT_NE(line.find(c.said), std::string::npos) << got.text;
    EXPECT_EQ(LineStarting(got.text, "fine:  COM1"), "") << got.text;
  }
  // A pseudo-terminal, as a serial line, still passes.
  CheckedBbs t;
  ASSERT_TRUE(t.modem.ok());
  EXPECT_NE(LineStarting(t.Check().text, "fine:  COM1: "), "");
}

TEST(DoorCheckFaults, TheAllowedListIsReadWithTheDoorsOwnReader) {
  struct Case {
    const char* what;
    std::string goodnum;
    bool allows;  // "fine", else "wrong"
    int lfOnly;   // the line the warning names; 0: no warning
  };
  const Case cases[] = {
      {"CR LF", "5551234\r\n555????\r\n", true, 0},
      {"a lone CR ends a line too", "5551234\r5550000\r", true, 0},
      {"LF line ends run the lines into one item", "5551234\n5550000\n555????\n", false, 1},
      {"LF after CR LF lines", "5551234\r\n5550000\n555????\n", true, 2},
      {"one line ended by LF", "5551234\n", true, 1},
      {"only NUL bytes", std::string(64, '\0'), false, 0},
      {"only empty quoted items", "\"\",\"\"\r\n\"\"\r\n", false, 0},
      {"a quoted exchange", "\"555\"\r\n", true, 0},
      {"exchange 911 only", "911\r\n911????\r\n", false, 0},
      {"items too long", "55512345\r\n" + std::string(5000, '5') + "\r\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckedBbs t;
    t.fx.Write("GOODNUM.SL2", c.goodnum);
    Checked got = t.Check();
    EXPECT_EQ(got.status, c.allows ? 0 : 1) << got.text;
    EXPECT_NE(LineStarting(got.text, c.allows ? "fine:  GOODNUM.SL2: " : "wrong: GOODNUM.SL2: "),
              "")
        << got.text;
    const std::string lf = "line " + std::to_string(c.lfOnly) + " ";
    if (c.lfOnly == 0) {
      EXPECT_EQ(got.text.find("LF alone"), std::string::npos) << got.text;
    } else if (c.allows) {
      EXPECT_NE(LineStarting(got.text, "warn:  GOODNUM.SL2: " + lf + "ends in LF alone"), "")
          << got.text;
    } else {
      EXPECT_NE(LineStarting(got.text, "wrong: GOODNUM.SL2: ").find(lf), std::string::npos)
          << got.text;
    }
  }
}

TEST(DoorCheckFaults, ARefusedListWithLfLineEndsIsWarnedOf) {
  CheckedBbs t;
  t.fx.Write("BADNUM.SL2", "5551234\r\n5550000\n555????\n");
  Checked got = t.Check();
  EXPECT_EQ(got.status, 0) << got.text;
  EXPECT_NE(LineStarting(got.text, "warn:  BADNUM.SL2: line 2 ends in LF alone"), "") << got.text;
}

// Each file the check reads turns into a FIFO between its look and its open.
TEST(DoorCheckFaults, AFileThatTurnsIntoAFifoUnderTheCheckHoldsNothing) {
  for (const char* name : {"VOUCHLN.CFG", "CONFIG.SL2", "USER.SL2", "GOODNUM.SL2", "BADNUM.SL2"}) {
    SCOPED_TRACE(name);
    CheckedBbs t;
    t.fx.Write("GOODNUM.SL2", "555????\r\n");
    const std::string subject =
        std::string(name).find("CONFIG") == 0 || std::string(name).find("USER") == 0
            ? t.fx.HostFile(name)
            : std::string(name);
    std::optional<std::string> said = test::InGuardedChild([&] {
      bool swapped = false;
      SetFaultHook([&](std::string_view op, std::string_view path) {
        if (op == "open" && !swapped && path.ends_with(name)) {
          swapped = true;
          std::filesystem::rename(std::string(path), std::string(path) + ".away");
          mkfifo(std::string(path).c_str(), 0600);
        }
        return 0;
      });
      Checked got = t.Check();
      SetFaultHook(nullptr);
      return std::to_string(got.status) + "\n" + got.text;
    });
    ASSERT_TRUE(said.has_value()) << "the check waited on the FIFO";
    EXPECT_EQ(said->substr(0, 2), "1\n") << *said;
    EXPECT_NE(LineStarting(*said, "wrong: " + subject + ": ").find("failure 75"), std::string::npos)
        << *said;
  }
}

// CONFIG.SL2's UserDir with an OSC title, a clear-screen and a line break
// that starts a forged line: the check shows it quoted, no control code of
// it passed on.
TEST(DoorCheckFaults, ControlCodesFromTheHostsFilesAreQuoted) {
  CheckedBbs t;
  // The field holds 46 bytes.
  const std::string dir = t.fx.hostDir + "\x1b]0;x\x07\x1b[2J\nvl[1]: ok/";
  ASSERT_LT(dir.size(), HostConfig::kUserDirWidth);
  StringToPascal(
      std::span<uint8_t>(t.fx.host.bytes).subspan(HostConfig::kUserDir, HostConfig::kUserDirWidth),
      dir);
  t.fx.WriteHost();
  Checked got = t.Check();
  EXPECT_EQ(got.status, 1);
  for (char c : got.text) {
    if (c == '\n') continue;
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << got.text;
  }
  EXPECT_EQ(got.text.find("\nvl[1]"), std::string::npos) << got.text;
  const std::string quoted = "\"" + t.fx.hostDir + "?]0;x??[2J?vl[1]: ok/USER.SL2\"";
  EXPECT_NE(LineStarting(got.text, "wrong: " + quoted + ": "), "") << got.text;
}

}  // namespace
}  // namespace vl
