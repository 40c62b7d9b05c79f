// The real vouchset in a real terminal (tmux at 80x25): the screen it shows
// and the VOUCHLN.CFG it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_config_bytes.h"
#include "tests/support/eventually.h"
#include "tests/support/fault_binary.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace vl {
namespace {

using test::DefaultTail;
using test::Quote;
using test::Tmux;

std::string Editor() {
  return Quote(test::Binary("vouchset"));
}

// Code points of a UTF-8 row, so that columns can be counted.
std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// 1-based column where `text` starts on the row, or 0.
int ColumnOf(const std::string& row, const std::string& text) {
  std::u32string r = Decode(row);
  size_t at = r.find(Decode(text));
  return at == std::u32string::npos ? 0 : static_cast<int>(at) + 1;
}

// The first row holding `text`, or -1.
int RowOf(const std::vector<std::string>& rows, const std::string& text) {
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// Waits (at most `seconds`) until `text` has left the screen.
bool WaitGone(Tmux& t, const std::string& text, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (t.Text().find(text) == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The label the green selection bar starts with (capture-pane -e).
std::string BarText(const std::string& escaped) {
  size_t at = escaped.find("42m");
  if (at == std::string::npos) return "";
  size_t end = escaped.find('\x1b', at);
  std::string s = escaped.substr(at + 3, end - at - 3);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class VouchsetBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  std::filesystem::path Cfg() const { return dir_ / "VOUCHLN.CFG"; }
  void WriteCfg(const std::vector<uint8_t>& b) const {
    std::ofstream out(Cfg(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::optional<std::vector<uint8_t>> ReadCfg() const {
    std::ifstream in(Cfg(), std::ios::binary);
    if (!in || std::filesystem::is_directory(Cfg())) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  std::unique_ptr<Tmux> Start(int cols = 80, int rows = 25) {
    auto t = std::make_unique<Tmux>(Editor(), dir_.path(), cols, rows);
    EXPECT_TRUE(t->WaitFor("Exit", 5)) << t->Text();
    return t;
  }
  // Escape alone, then the answer once the question is up: sent together a
  // terminal would read them as Alt plus the letter.
  static void Save(Tmux& t, const std::string& answer) {
    t.Keys("Escape", false);
    ASSERT_TRUE(t.WaitFor("(Y/N):", 5)) << t.Text();
    t.Keys(answer);
  }

  test::TempDir dir_;
};

TEST_F(VouchsetBinary, MenuLayout) {
  auto t = Start();
  auto rows = t->Rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(ColumnOf(rows[0],
                     " [ Vouchline Configuration v0.09 \xC3\x9F"
                     "eta ] "),
            5);
  EXPECT_EQ(ColumnOf(rows[20], "Use NUMLOCK and Up/Down arrows to select"), 20);
  EXPECT_EQ(Decode(rows[0]).size(), 80u);
  EXPECT_EQ(Decode(rows[23]).size(), 80u);
  const std::pair<int, std::string> items[] = {
      {6, "Area Code:"},
      {7, "Number of Dial Retries"},
      {8, "Seconds per Dial Attempt"},
      {9, "Dialing Command"},
      {11, "File Listing Format Default"},
      {12, "Mail Disposition Default"},
      {13, "Subboard Disposition Default"},
      {14, "Generate Sysop Mail?"},
      {18, "Exit"},
  };
  for (const auto& [row, label] : items) EXPECT_EQ(ColumnOf(rows[row - 1], label), 11) << label;
  EXPECT_EQ(ColumnOf(rows[5], "> 416"), 46);
  EXPECT_EQ(ColumnOf(rows[6], "> 3"), 46);
  EXPECT_EQ(ColumnOf(rows[7], "> 40"), 46);
  EXPECT_EQ(ColumnOf(rows[14], "Send Mail to:"), 0);
  std::string esc = t->Escaped();
  EXPECT_EQ(BarText(esc), "Area Code:                         > 416");
  EXPECT_NE(esc.find("44m"), std::string::npos);
  t->Keys(" ");
  EXPECT_EQ(t->WaitExit(5), 0);
}

TEST_F(VouchsetBinary, NewFileSavedUnchangedHoldsTheDefaults) {
  auto t = Start();
  Save(*t, "y");
  ASSERT_EQ(t->WaitExit(5), 0);
  auto rows = t->Rows();
  int writing = RowOf(rows, "Writing door configuration........ Completed.");
  int done = RowOf(rows, "Configuration Complete!");
  ASSERT_GE(writing, 0) << t->Text();
  ASSERT_GE(done, 0);
  EXPECT_EQ(done - writing, 8);
  EXPECT_EQ(ColumnOf(rows[writing], "Writing"), 15);
  EXPECT_EQ(ColumnOf(rows[done], "Configuration Complete!"), 15);
  EXPECT_GE(RowOf(rows, "(Y/N): Yes."), 0);
  auto file = ReadCfg();
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 79u);
  EXPECT_EQ(std::vector<uint8_t>(file->begin() + 20, file->end()), DefaultTail());
}

TEST_F(VouchsetBinary, KeysTypedAheadAreAllTaken) {
  auto t = Start();
  // One burst: area code, dial retries -7.5 (half-way to even: -8), the
  // dialling command, file listing format twice, mail on and its recipient.
  t->Keys("\r905\r2\r-7.5\r22\ratx\r2\r\r222\r2\rsysop\r");
  ASSERT_TRUE(t->WaitFor("> SYSOP", 5)) << t->Text();
  auto rows = t->Rows();
  EXPECT_EQ(ColumnOf(rows[5], "> 905"), 46);
  EXPECT_EQ(ColumnOf(rows[6], ">-8"), 46);
  EXPECT_EQ(ColumnOf(rows[8], "> atx"), 46);
  EXPECT_EQ(ColumnOf(rows[10], "File Prompt Default"), 11);
  EXPECT_EQ(ColumnOf(rows[10], "> Long"), 46);
  EXPECT_EQ(ColumnOf(rows[13], "> On"), 46);
  EXPECT_EQ(ColumnOf(rows[14], "Send Mail to:"), 14);
  Save(*t, "Y");
  ASSERT_EQ(t->WaitExit(5), 0);
  auto file = ReadCfg();
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 79u);
  const auto& f = *file;
  EXPECT_EQ(f[22], 0xF8);
  EXPECT_EQ(f[23], 0xFF);
  EXPECT_EQ(f[24], 2);
  EXPECT_EQ(f[25], 0);
  EXPECT_EQ(f[26], 0);
  EXPECT_EQ(std::string(f.begin() + 27, f.begin() + 47), "atx" + std::string(17, ' '));
  EXPECT_EQ(std::string(f.begin() + 55, f.begin() + 58), "905");
  EXPECT_EQ(f[58], 1);
  EXPECT_EQ(std::string(f.begin() + 59, f.begin() + 79), "SYSOP" + std::string(15, ' '));
}

TEST_F(VouchsetBinary, ArrowKeysMoveAtTheMenuAndAreTypedInTheEditor) {
  auto t = Start();
  for (int i = 0; i < 4; ++i) t->Keys("Down", false);
  ASSERT_TRUE(t->WaitFor("File Prompt Default", 10)) << t->Text();
  EXPECT_EQ(BarText(t->Escaped()), "File Prompt Default                > Prompt");
  t->Keys("Up", false);
  t->Keys("2");
  t->Keys("Up", false);
  ASSERT_TRUE(test::Eventually([&] {
    return BarText(t->Escaped()).starts_with("Dialing Command");
  })) << t->Escaped();
  // In the line editor an arrow is a zero byte and its scan code ('H').
  t->Keys("\r");
  ASSERT_TRUE(t->WaitFor("Dialing Prefix:", 10));
  t->Keys("Up", false);
  t->Keys("\r");
  Save(*t, "y");
  ASSERT_EQ(t->WaitExit(10), 0);
  auto file = ReadCfg();
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->begin() + 27, file->begin() + 30), std::string("\0H ", 3));
}

TEST_F(VouchsetBinary, LeavingWithoutSavingWritesNothing) {
  std::vector<uint8_t> old(100);
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<uint8_t>(i + 1);
  for (const std::string how : {"space", "no"}) {
    SCOPED_TRACE(how);
    WriteCfg(old);
    auto t = Start();
    t->Keys("\r777\r");
    ASSERT_TRUE(t->WaitFor("> 777", 5));
    if (how == "space") {
      t->Keys(" ");
    } else {
      Save(*t, "n");
    }
    ASSERT_EQ(t->WaitExit(5), 0);
    EXPECT_EQ(ReadCfg(), old);
    // The last screen stays readable.
    EXPECT_NE(t->Text().find(how == "space" ? "> 777" : "(Y/N): No."), std::string::npos);
  }
}

// Every end signal leaves as the quit key does: nothing written, exit 0, the
// terminal cooked again.
TEST_F(VouchsetBinary, EndSignalsLeaveWithoutWritingAndRestoreTheTerminal) {
  std::vector<uint8_t> old(79, 'x');
  const std::pair<int, const char*> signals[] = {{SIGHUP, "SIGHUP"},
                                                 {SIGTERM, "SIGTERM"},
                                                 {SIGINT, "SIGINT"},
                                                 {SIGQUIT, "SIGQUIT"},
                                                 {SIGPIPE, "SIGPIPE"}};
  for (const auto& [number, name] : signals) {
    SCOPED_TRACE(name);
    WriteCfg(old);
    const std::string pidFile = dir_ / "vouchset.pid";
    std::filesystem::remove(pidFile);
    Tmux t(test::ReportingCommand("", "exec " + Editor(), pidFile), dir_.path());
    int pid = test::WaitForPid(pidFile);
    ASSERT_GT(pid, 0) << t.Text();
    ASSERT_TRUE(t.WaitFor("Exit", 5)) << t.Text();
    t.Keys("\r777\r");
    ASSERT_TRUE(t.WaitFor("> 777", 5)) << t.Text();
    ASSERT_EQ(kill(pid, number), 0);
    EXPECT_EQ(t.WaitExit(5), 0) << t.Text();
    EXPECT_TRUE(test::TerminalCooked(t.Text())) << t.Text();
    EXPECT_EQ(ReadCfg(), old);
  }
}

TEST_F(VouchsetBinary, NoOnANewFileLeavesItEmpty) {
  auto t = Start();
  Save(*t, "N");
  ASSERT_EQ(t->WaitExit(5), 0);
  auto file = ReadCfg();
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->empty());
}

TEST_F(VouchsetBinary, LongerFileKeepsItsTail) {
  std::vector<uint8_t> old(79, ' ');
  std::vector<uint8_t> tail = DefaultTail();
  std::copy(tail.begin(), tail.end(), old.begin() + 20);
  old[47] = 0xAB;  // Reserved2 kept as found
  for (int i = 79; i < 100; ++i) old.push_back(static_cast<uint8_t>(0xC0 + i - 79));
  WriteCfg(old);
  auto t = Start();
  t->Keys("22\r1e1\r");
  ASSERT_TRUE(t->WaitFor("> 10", 5));
  Save(*t, "y");
  ASSERT_EQ(t->WaitExit(5), 0);
  auto file = ReadCfg();
  ASSERT_TRUE(file);
  std::vector<uint8_t> want = old;
  want[20] = 10;
  want[21] = 0;
  EXPECT_EQ(*file, want);
}

// A save that cannot be written says so and why, on the screen and on
// stderr, and exits 1; DOS said "Completed." over it.
TEST_F(VouchsetBinary, AFailedSaveSaysWhyAndExitsOne) {
  // Neither a directory nor a device (a link to /dev/full) is opened as the
  // file: only a regular file is.
  const struct {
    const char* kind;
    const char* reason;
  } cases[] = {{"directory", "VOUCHLN.CFG: Is a directory"},
               {"full device", "VOUCHLN.CFG: path/file access"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::filesystem::remove_all(Cfg());
    if (std::string(c.kind) == "directory") {
      std::filesystem::create_directory(Cfg());
    } else {
      std::filesystem::create_symlink("/dev/full", Cfg());
    }
    auto t = Start();
    EXPECT_TRUE(t->WaitFor("> 416", 10));
    Save(*t, "y");
    ASSERT_EQ(t->WaitExit(10), 1) << t->Text();
    const std::string text = t->JoinedText();
    EXPECT_NE(text.find("Writing door configuration........ Failed."), std::string::npos) << text;
    EXPECT_NE(text.find("Configuration NOT saved:"), std::string::npos) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_NE(text.find("vouchset: the configuration was not saved: " + std::string(c.reason) +
                        "\n[exit 1]"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Complete"), std::string::npos) << text;
    if (std::string(c.kind) == "directory") {
      EXPECT_TRUE(std::filesystem::is_directory(Cfg()));
    } else {
      EXPECT_TRUE(std::filesystem::is_symlink(Cfg()));
    }
  }
}

TEST_F(VouchsetBinary, SmallTerminalStillWorks) {
  auto t = std::make_unique<Tmux>(Editor(), dir_.path(), 60, 20);
  // Whatever part of the screen fits is shown; the keys work all the same.
  ASSERT_TRUE(t->WaitFor("Exit", 5)) << t->Text();
  t->Keys("\r613\r");
  ASSERT_TRUE(t->WaitFor("> 613", 5)) << t->Text();
  // Row 23 with the question is out of sight; the cleared menu shows it is up.
  t->Keys("Escape", false);
  ASSERT_TRUE(WaitGone(*t, "Area Code:", 5)) << t->Text();
  t->Keys("y");
  ASSERT_EQ(t->WaitExit(5), 0);
  EXPECT_NE(t->Text().find("Writing door configuration........ Completed."), std::string::npos)
      << t->Text();
  auto file = ReadCfg();
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 79u);
  EXPECT_EQ(std::string(file->begin() + 55, file->begin() + 58), "613");
}

}  // namespace
}  // namespace vl
