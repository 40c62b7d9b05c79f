#include "platform/console/terminal_view.h"

#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/console/cp437.h"
#include "platform/console/terminfo.h"

namespace vl {

namespace {

constexpr int kTrueColor = 16777216;

// The VGA text palette; brown (6) is not the dark yellow terminals default to.
constexpr std::array<uint32_t, 16> kPcPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// Closest 256-colour entry to brown; the other colours use the terminal's own.
constexpr int kBrown256 = 130;

bool Contains(std::string_view hay, std::string_view needle) {
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it != hay.end();
}

std::string Rgb(uint32_t rgb) {
  return std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 0xFF) + ";" +
         std::to_string(rgb & 0xFF);
}

// Every attribute is set from a reset, so no earlier state can leak in.
std::string Sgr(uint8_t attr, const TermCaps& caps) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  const int fgIdx = kAnsiToPc[fg & 7];
  const int bgIdx = kAnsiToPc[bg];
  std::string s = "\x1b[0";
  if (caps.colors < 8) {
    // A monochrome terminal still tells the status line and bright text apart.
    if (bg != 0) s += ";7";
    if (fg & 8) s += ";1";
  } else if (caps.colors >= kTrueColor) {
    s += ";38;2;" + Rgb(kPcPalette[fg]) + ";48;2;" + Rgb(kPcPalette[bg]);
  } else if (caps.colors >= 16) {
    if (caps.colors >= 256 && fg == 6) {
      s += ";38;5;" + std::to_string(kBrown256);
    } else {
      s += (fg & 8 ? ";9" : ";3") + std::to_string(fgIdx);
    }
    if (caps.colors >= 256 && bg == 6) {
      s += ";48;5;" + std::to_string(kBrown256);
    } else {
      s += ";4" + std::to_string(bgIdx);
    }
  } else {
    s += ";3" + std::to_string(fgIdx) + ";4" + std::to_string(bgIdx);
    if (fg & 8) s += ";1";
  }
  if (attr & 0x80) s += ";5";
  return s + "m";
}

// Without UTF-8 the line-drawing set degrades to ASCII rather than to
// whatever another code page puts at those bytes.
char AsciiGlyph(uint8_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<char>(ch);
  char32_t cp = Cp437ToUnicode(ch);
  if (cp == 0x20 || cp == 0xA0) return ' ';
  if (cp == 0x2500 || cp == 0x2550) return '-';
  if (cp == 0x2502 || cp == 0x2551) return '|';
  if (cp >= 0x2500 && cp <= 0x257F) return '+';
  if (cp >= 0x2580 && cp <= 0x259F) return '#';
  return '?';
}

std::string MoveTo(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n > 0) {
      s.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;  // a terminal that never drains is gone
    } else {
      return;  // hung up: nothing left to draw on
    }
  }
}

void ReadSize(int fd, TermCaps& caps) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    caps.rows = ws.ws_row;
    caps.cols = ws.ws_col;
  } else {
    caps.rows = Screen::kRows;
    caps.cols = Screen::kCols;
  }
}

struct Area {
  int termRows;
  int termCols;
  bool small;
  int rows;  // screen rows drawn
  int cols;  // screen columns drawn
};

Area AreaFor(const TermCaps& caps) {
  Area a;
  a.termRows = caps.rows > 0 ? caps.rows : Screen::kRows;
  a.termCols = caps.cols > 0 ? caps.cols : Screen::kCols;
  a.small = a.termRows < Screen::kRows || a.termCols < Screen::kCols;
  // A small terminal keeps its last row for the hint.
  a.rows = std::min(Screen::kRows, a.small ? a.termRows - 1 : a.termRows);
  a.cols = std::min(Screen::kCols, a.termCols);
  return a;
}

// The row below which the shell may write without covering the output.
int LastUsedRow(const Screen& s, int rows) {
  int last = s.Row();
  for (int r = rows; r > last; --r) {
    for (int c = 1; c <= Screen::kCols; ++c) {
      const Cell& cell = s.At(r, c);
      if (cell.ch != ' ' || (cell.attr & 0x70) != 0) return r;
    }
  }
  return std::min(last, std::max(rows, 1));
}

}  // namespace

bool Utf8Codeset(const char* codeset) {
  std::string_view c = codeset ? codeset : "";
  // No locale at all, or the C one (plain ASCII, named "ANSI_X3.4-1968" by
  // glibc), says nothing about the terminal; nearly every terminal today is
  // UTF-8. Any other codeset is the terminal's own and is not.
  return c.empty() || c == "ANSI_X3.4-1968" || c == "ASCII" || c == "US-ASCII" ||
         Contains(c, "UTF-8") || Contains(c, "UTF8");
}

std::string LocaleCodeset() {
  // A locale object, not setlocale: the process stays in "C", so that ctype
  // and number formatting keep the door's byte-exact DOS behaviour.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0))
    loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "";
  std::string codeset = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return codeset;
}

bool LocaleDrawsUtf8() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    name = std::getenv(var);
    if (name && *name) break;
  }
  std::string_view n = name ? name : "";
  // The C locale and one spelled UTF-8 both draw UTF-8, installed or not
  // (one that is not gives C), so only another spelling needs the locale
  // loaded, which costs a good part of the start.
  if (n.empty() || n == "C" || n == "POSIX" || Contains(n, ".UTF-8") || Contains(n, ".utf8"))
    return true;
  return Utf8Codeset(LocaleCodeset().c_str());
}

TermCaps CapsFromValues(const char* term, const char* colorterm, const char* codeset,
                        int tinfoColors) {
  TermCaps caps;
  std::string_view t = term ? term : "";
  std::string_view ct = colorterm ? colorterm : "";
  if (Contains(ct, "truecolor") || Contains(ct, "24bit")) {
    caps.colors = kTrueColor;
  } else if (tinfoColors >= 0 && tinfoColors < 8) {
    caps.colors = 0;
  } else if (tinfoColors >= 256) {
    caps.colors = 256;
  } else if (tinfoColors >= 16) {
    caps.colors = 16;
  } else if (tinfoColors >= 8) {
    caps.colors = 8;
  } else if (Contains(t, "256color")) {
    caps.colors = 256;
  } else if (t.empty() || t == "dumb") {
    caps.colors = 8;
  } else {
    caps.colors = 16;
  }
  caps.utf8 = Utf8Codeset(codeset);
  return caps;
}

std::string RenderDiff(const std::optional<Screen>& before, const Screen& after,
                       const TermCaps& caps) {
  const Area a = AreaFor(caps);
  const bool full = !before.has_value();
  // The cursor is hidden while drawing so it does not flicker across the frame.
  std::string out = "\x1b[?25l\x1b[0m";
  int row = 0;  // where the terminal's cursor is; 0 when not known
  int col = 0;
  int attr = -1;
  if (full) {
    out += "\x1b[H\x1b[2J";
    row = col = 1;
  }
  for (int r = 1; r <= a.rows; ++r) {
    for (int c = 1; c <= a.cols; ++c) {
      const Cell& cell = after.At(r, c);
      if (!full && before->At(r, c) == cell) continue;
      if (row != r || col != c) out += MoveTo(r, c);
      if (cell.attr != attr) {
        out += Sgr(cell.attr, caps);
        attr = cell.attr;
      }
      if (caps.utf8) {
        out += Utf8(Cp437ToUnicode(cell.ch));
      } else {
        out += AsciiGlyph(cell.ch);
      }
      row = r;
      // After the last column terminals differ (pending wrap), so position anew.
      col = c < a.termCols ? c + 1 : 0;
    }
  }
  if (full && a.small) {
    const std::string size = std::to_string(a.termCols) + "x" + std::to_string(a.termRows);
    std::string hint = "Vouchline needs an 80x25 terminal (now " + size + ")";
    if (hint.size() > static_cast<size_t>(a.termCols)) hint = "Needs 80x25 (" + size + ")";
    hint.resize(std::min(hint.size(), static_cast<size_t>(a.termCols)));
    out += MoveTo(a.termRows, 1) + "\x1b[0;7m" + hint + "\x1b[0m\x1b[K";
  }
  if (before && after.bells() > before->bells()) out += '\a';
  if (attr != -1) out += "\x1b[0m";
  out += MoveTo(std::clamp(after.Row(), 1, std::max(a.rows, 1)),
                std::clamp(after.Col(), 1, std::max(a.cols, 1)));
  out += "\x1b[?25h";
  return out;
}

TerminalView::TerminalView(int fd) : fd_(fd) {
  active_ = isatty(fd) == 1;
}

void TerminalView::ReadCaps() {
  if (capsRead_) return;
  capsRead_ = true;
  const char* colorterm = std::getenv("COLORTERM");
  // A terminal that says it has every colour needs no terminfo entry read.
  std::string_view ct = colorterm ? colorterm : "";
  const bool trueColor = Contains(ct, "truecolor") || Contains(ct, "24bit");
  caps_ = CapsFromValues(std::getenv("TERM"), colorterm, LocaleDrawsUtf8() ? "UTF-8" : "ISO-8859-1",
                         trueColor ? 0 : TerminfoColors(fd_));
  ReadSize(fd_, caps_);
}

TerminalView::~TerminalView() {
  Restore();
}

void TerminalView::Present(const Screen& screen) {
  // After Restore the shell owns the terminal again.
  if (!active_ || restored_) return;
  if (last_ && last_->SameCells(screen) && last_->bells() == screen.bells()) return;
  ReadCaps();
  WriteAll(fd_, RenderDiff(last_, screen, caps_));
  last_ = screen;
  const Area a = AreaFor(caps_);
  lastRow_ = LastUsedRow(screen, a.rows);
  lastCol_ = std::clamp(screen.Col(), 1, std::max(a.cols, 1));
}

void TerminalView::Invalidate() {
  if (!active_) return;
  last_.reset();
  // Before the first drawing the size is read with the entry.
  if (capsRead_) ReadSize(fd_, caps_);
}

void TerminalView::Restore() {
  if (!active_ || restored_) return;
  restored_ = true;
  if (!last_) return;
  std::string out = "\x1b[0m\x1b[?25h";
  // The last frame stays on screen; the shell continues below it.
  if (lastRow_ < AreaFor(caps_).termRows) {
    out += MoveTo(lastRow_ + 1, 1);
  } else {
    out += MoveTo(lastRow_, 1) + "\r\n";
  }
  WriteAll(fd_, out);
}

}  // namespace vl
