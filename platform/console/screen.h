// The PC text screen: 80x25 cells of a CP437 byte and an attribute byte
// (foreground bits 0-3, background bits 4-6, blink bit 7).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vl {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  Screen() { Clear(); }

  // Whole screen in the current attribute, cursor home.
  void Clear();
  // 1-based cursor position.
  int Row() const { return row_; }
  int Col() const { return col_; }
  // Clamped into the screen.
  void MoveTo(int row, int col);

  uint8_t Attr() const { return attr_; }
  void SetAttr(uint8_t attr) { attr_ = attr; }
  // Foreground 0-15 (16-31 adds blink, as QuickBASIC's COLOR does);
  // background uses only its low three bits.
  void SetColor(int fg, int bg);
  int Foreground() const { return attr_ & 0x0F; }
  int Background() const { return (attr_ >> 4) & 0x07; }

  // Draws one glyph at the cursor and advances; column 80 wraps at once and
  // row 25 scrolls at that moment (no pending wrap, as on the PC).
  void PutGlyph(uint8_t ch);
  // PutGlyph for each byte of a run, in one call.
  void PutGlyphs(std::string_view run);
  // Console output: CR, LF, BS, TAB, BEL and FF act as on a PC console;
  // every other byte is drawn as its glyph.
  void Write(std::string_view bytes);
  void WriteLine(std::string_view bytes) {
    Write(bytes);
    NewLine();
  }
  void NewLine();
  void CarriageReturn() { col_ = 1; }
  void LineFeed();
  void Backspace();
  void ScrollUp();
  // Fills cells from the cursor to column 80 in the current attribute.
  void ClearToEndOfLine();

  // Wrapping off: the cursor stays on column 80 and later glyphs overwrite it.
  void SetWrap(bool on) { wrap_ = on; }
  bool Wrap() const { return wrap_; }

  const Cell& At(int row, int col) const { return cells_[Index(row, col)]; }
  void Set(int row, int col, Cell c) { cells_[Index(row, col)] = c; }
  // The 80 CP437 bytes of a row.
  std::string RowText(int row) const;
  // A row as text with trailing blanks removed: for the tests, which read
  // the screen as text; here, not there, since only the screen knows its
  // ring of rows.
  std::string RowTrimmed(int row) const;
  int bells() const { return bells_; }
  // For the tests: every byte drawn or acted on is appended here, as only
  // the writes themselves see them.
  void SetLog(std::string* log) { log_ = log; }

  bool SameCells(const Screen& o) const;

 private:
  // The rows are a ring starting at top_, so a scroll moves one row, not 25.
  int Index(int row, int col) const {
    int r = top_ + row - 1;
    if (r >= kRows) r -= kRows;
    return r * kCols + (col - 1);
  }
  std::array<Cell, kRows * kCols> cells_{};
  int top_ = 0;
  int row_ = 1;
  int col_ = 1;
  uint8_t attr_ = 0x07;
  bool wrap_ = true;
  int bells_ = 0;
  std::string* log_ = nullptr;
};

// PC colour <-> ANSI colour index: bits 0 and 2 swap, the same table both ways.
inline constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace vl
