// Just enough of a terminal to find text the program has drawn: cursor
// moves, clears, printable ASCII; other glyphs are kept as '#'.
#pragma once

#include <string>
#include <vector>

namespace probe {

constexpr int kRows = 25;
constexpr int kCols = 80;

class Grid {
 public:
  Grid() { Clear(); }
  void Feed(const std::string& bytes);
  bool Has(const std::string& text) const;
  // Columns `from`..`from+len-1` of row `r`, 1-based.
  std::string Text(int r, int from, int len) const;

 private:
  enum class State { kText, kEsc, kCsi, kUtf8 };

  void Clear() { rows_.assign(kRows, std::string(kCols, ' ')); }
  void Put(char c);
  void LineFeed();
  int Param(size_t i, int missing) const;
  void Csi(char final);
  void Byte(unsigned char b);

  std::vector<std::string> rows_;
  int row_ = 1;
  int col_ = 1;
  State state_ = State::kText;
  std::vector<int> params_;
  int utf8Left_ = 0;
};

}  // namespace probe
