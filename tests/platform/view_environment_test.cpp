// What the terminal view learns from the environment: the locale's codeset
// and terminfo's colours, and that a terminal without colours gets none.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/console/terminal_view.h"
#include "platform/console/terminfo.h"
#include "tests/support/case_name.h"
#include "tests/support/console_pty.h"

namespace vl {
namespace {

using test::Pty;

// Sets (or, with nullptr, unsets) variables and puts them back afterwards.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable is changed, because setenv and
  // unsetenv may invalidate the pointer getenv returned. A nullopt records a variable that was not
  // set at all, which is different from one set to "".
  explicit ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
  }
  // Goes through the saved values backwards, so if a name was listed twice, the value from before
  // the first change is put back last and wins.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  // A copy would put the same variables back a second time, perhaps over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// newlocale gives a zero handle when the locale is not installed. It builds a separate locale
// object, so asking does not change the program's own locale, which the test below compares with
// "C".
bool HaveCUtf8() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;
  freelocale(loc);
  return true;
}

struct LocaleCase {
  const char* name;
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  const char* codeset;
};

class LocaleTable : public testing::TestWithParam<LocaleCase> {};

// LC_ALL outranks LC_CTYPE, which outranks LANG. In the CtypeOverLang row LC_CTYPE is "C" and LANG
// is "C.UTF-8", so the codeset is the C locale's.
TEST_P(LocaleTable, CodesetComesFromTheLocaleNotItsSpelling) {
  const LocaleCase& c = GetParam();
  if (!HaveCUtf8()) GTEST_SKIP() << "the C.UTF-8 locale is not installed";
  // A nullptr in the row unsets the variable, so a setting of the machine running the test cannot
  // decide the result.
  ScopedEnv env({{"LC_ALL", c.lcAll}, {"LC_CTYPE", c.lcCtype}, {"LANG", c.lang}});
  EXPECT_EQ(LocaleCodeset(), c.codeset);
  // Utf8Codeset also accepts ANSI_X3.4-1968, so the plain C rows expect UTF-8 drawing just as the
  // UTF-8 rows do.
  EXPECT_EQ(LocaleDrawsUtf8(), Utf8Codeset(c.codeset));
  // The program's own locale is left alone.
  EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocaleTable,
    testing::Values(LocaleCase{"Utf8", "C.UTF-8", nullptr, nullptr, "UTF-8"},
                    LocaleCase{"OtherSpelling", nullptr, nullptr, "C.utf8", "UTF-8"},
                    LocaleCase{"PlainC", "C", nullptr, "C.UTF-8", "ANSI_X3.4-1968"},
                    LocaleCase{"NoLocale", nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
                    // Spelled UTF-8 but not installed: the C locale is what applies.
                    LocaleCase{"NotInstalled", nullptr, nullptr, "zz_ZZ.UTF-8", "ANSI_X3.4-1968"},
                    LocaleCase{"CtypeOverLang", nullptr, "C", "C.UTF-8", "ANSI_X3.4-1968"},
                    LocaleCase{"CtypeAlone", nullptr, "C.UTF-8", "C", "UTF-8"}),
    [](const testing::TestParamInfo<LocaleCase>& p) { return p.param.name; });

struct TerminfoCase {
  const char* term;
  // 0 is an entry without colours; -1 means terminfo has no entry by that name.
  int colors;
};

class TerminfoTable : public testing::TestWithParam<TerminfoCase> {};

TEST_P(TerminfoTable, ColoursOfTheEntry) {
  Pty pty(25, 80, true);
  ASSERT_TRUE(pty.ok());
  ScopedEnv env({{"TERM", GetParam().term}});
  EXPECT_EQ(TerminfoColors(pty.slave()), GetParam().colors);
}

// The entries of ncurses-base, which libncurses-dev brings along.
INSTANTIATE_TEST_SUITE_P(
    Table, TerminfoTable,
    testing::Values(TerminfoCase{"vt100", 0}, TerminfoCase{"dumb", 0}, TerminfoCase{"xterm", 8},
                    TerminfoCase{"xterm-256color", 256}, TerminfoCase{"vl-no-such-terminal", -1}),
    [](const testing::TestParamInfo<TerminfoCase>& p) { return test::Identifier(p.param.term); });

// The parameters of every SGR sequence (ESC [ ... m) in `out`.
std::vector<int> SgrParameters(const std::string& out) {
  // "\x1b[0;93;44m" gives 0, 93 and 44. An empty parameter before a semicolon counts as 0, which
  // is its meaning in SGR.
  std::vector<int> params;
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    // Another kind of sequence, such as "\x1b[?25h", stops at a byte that is not 'm' and is passed
    // over; the search then goes on behind its "\x1b[".
    if (end == std::string::npos || out[end] != 'm') continue;
    std::istringstream in(out.substr(at + 2, end - at - 2));
    for (std::string p; std::getline(in, p, ';');) params.push_back(p.empty() ? 0 : std::stoi(p));
  }
  return params;
}

bool IsColour(int p) {
  // The first range holds the eight foreground and background colours, the extended forms 38 and
  // 48 and the defaults 39 and 49; the second holds the bright colours. Bold (1), blink (5) and
  // reverse (7) fall outside both.
  return (p >= 30 && p <= 49) || (p >= 90 && p <= 107);
}

struct MonoCase {
  const char* term;
  bool colours;
};

class MonochromeView : public testing::TestWithParam<MonoCase> {};

TEST_P(MonochromeView, ColoursOnlyWhereTerminfoHasThem) {
  Pty pty(25, 80, true);
  ASSERT_TRUE(pty.ok());
  // COLORTERM has to go, since a value such as "truecolor" would raise the colour count above what
  // terminfo says. The variables are set before the view is made and outlive it.
  ScopedEnv env({{"TERM", GetParam().term}, {"COLORTERM", nullptr}});
  TerminalView view(pty.slave());
  ASSERT_TRUE(view.active());
  Screen s;
  s.SetAttr(0x0E);  // bright yellow text
  s.Write("Do you wish to continue?");
  s.MoveTo(25, 1);
  s.SetAttr(0x70);  // the status line: black on grey
  s.Write("Robin Vance");
  view.Present(s);
  // A frame ends by showing the cursor again, so reading up to that sequence takes in the whole
  // frame.
  std::string frame = pty.ReadUntil("\x1b[?25h");
  ASSERT_NE(frame.find("Robin Vance"), std::string::npos);
  std::vector<int> params = SgrParameters(frame);
  bool coloured = false;
  // One colour parameter anywhere in the frame is enough, so for a monochrome terminal the check
  // covers the entire output.
  for (int p : params) coloured = coloured || IsColour(p);
  EXPECT_EQ(coloured, GetParam().colours) << frame;
  if (!GetParam().colours) {
    // Without colours, the status line is reverse video and bright text bold.
    EXPECT_NE(frame.find("\x1b[0;7mRobin Vance"), std::string::npos) << frame;
    EXPECT_NE(frame.find("\x1b[0;1mDo you"), std::string::npos) << frame;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MonochromeView,
                         testing::Values(MonoCase{"vt100", false}, MonoCase{"dumb", false},
                                         MonoCase{"xterm-256color", true}, MonoCase{"xterm", true}),
                         [](const testing::TestParamInfo<MonoCase>& p) {
                           return test::Identifier(p.param.term);
                         });

}  // namespace
}  // namespace vl
