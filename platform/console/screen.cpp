#include "platform/console/screen.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vl {

void Screen::Clear() {
  cells_.fill(Cell{' ', attr_});
  top_ = 0;
  row_ = 1;
  col_ = 1;
}

void Screen::MoveTo(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
}

void Screen::SetColor(int fg, int bg) {
  uint8_t a = static_cast<uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4));
  if (fg & 0x10) a |= 0x80;
  attr_ = a;
}

void Screen::PutGlyph(uint8_t ch) {
  if (log_) *log_ += static_cast<char>(ch);
  cells_[Index(row_, col_)] = Cell{ch, attr_};
  if (col_ < kCols) {
    ++col_;
  } else if (wrap_) {
    col_ = 1;
    LineFeed();
  }
}

namespace {

// Cells of `glyphs` in `attr` from `at` on; four at a time where a cell's
// two bytes lie in memory as a little-endian word's, as on the PC.
void PutCells(Cell* at, std::string_view glyphs, uint8_t attr) {
  static_assert(std::is_trivially_copyable_v<Cell>);
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little && sizeof(Cell) == 2) {
    const uint64_t attrs = 0x0100010001000100ULL * attr;
    for (; i + 4 <= glyphs.size(); i += 4) {
      uint32_t four;
      std::memcpy(&four, glyphs.data() + i, sizeof four);
      uint64_t x = four;
      x = (x | (x << 16)) & 0x0000FFFF0000FFFFULL;
      x = (x | (x << 8)) & 0x00FF00FF00FF00FFULL;
      x |= attrs;
      std::memcpy(static_cast<void*>(at + i), &x, sizeof x);
    }
  }
  for (; i < glyphs.size(); ++i) at[i] = Cell{static_cast<uint8_t>(glyphs[i]), attr};
}

}  // namespace

void Screen::PutGlyphs(std::string_view run) {
  if (log_) *log_ += run;
  // A row's worth at a time: the glyphs up to column 80, then the wrap.
  while (!run.empty()) {
    const size_t room = static_cast<size_t>(kCols - col_ + 1);
    const size_t n = std::min(room, run.size());
    Cell* at = &cells_[Index(row_, col_)];
    PutCells(at, run.substr(0, n), attr_);
    run.remove_prefix(n);
    if (n < room) {
      col_ += static_cast<int>(n);
    } else if (wrap_) {
      col_ = 1;
      LineFeed();
    } else {
      // Column 80 is overwritten by each glyph left; the last one stays.
      col_ = kCols;
      if (!run.empty()) {
        at[n - 1] = Cell{static_cast<uint8_t>(run.back()), attr_};
        run = {};
      }
    }
  }
}

void Screen::Write(std::string_view bytes) {
  for (char c : bytes) {
    auto b = static_cast<uint8_t>(c);
    if (log_ && (b == '\r' || b == '\n' || b == '\b' || b == 0x0C)) *log_ += c;
    switch (b) {
      case '\r':
        CarriageReturn();
        break;
      case '\n':
        LineFeed();
        break;
      case '\b':
        Backspace();
        break;
      case '\t':
        // With wrapping off column 80 never advances, so stop there.
        do {
          bool last = col_ == kCols;
          PutGlyph(' ');
          if (last) break;
        } while ((col_ - 1) % 8 != 0);
        break;
      case 0x07:
        ++bells_;
        break;
      case 0x0C:
        Clear();
        break;
      default:
        PutGlyph(b);
    }
  }
}

void Screen::NewLine() {
  if (log_) *log_ += "\r\n";
  CarriageReturn();
  LineFeed();
}

void Screen::LineFeed() {
  if (row_ < kRows) {
    ++row_;
  } else {
    ScrollUp();
  }
}

void Screen::Backspace() {
  if (col_ > 1) --col_;
}

void Screen::ScrollUp() {
  // The old top row becomes the new bottom one, blanked.
  Cell* old_top = &cells_[static_cast<size_t>(top_) * kCols];
  std::fill(old_top, old_top + kCols, Cell{' ', attr_});
  top_ = top_ + 1 == kRows ? 0 : top_ + 1;
}

bool Screen::SameCells(const Screen& o) const {
  if (row_ != o.row_ || col_ != o.col_) return false;
  for (int r = 1; r <= kRows; ++r) {
    if (!std::equal(&At(r, 1), &At(r, 1) + kCols, &o.At(r, 1))) return false;
  }
  return true;
}

void Screen::ClearToEndOfLine() {
  for (int c = col_; c <= kCols; ++c) cells_[Index(row_, c)] = Cell{' ', attr_};
}

std::string Screen::RowText(int row) const {
  std::string s(kCols, ' ');
  for (int c = 1; c <= kCols; ++c) s[c - 1] = static_cast<char>(At(row, c).ch);
  return s;
}

std::string Screen::RowTrimmed(int row) const {
  std::string s = RowText(row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace vl
