#include "grid.h"

#include <algorithm>

namespace probe {

void Grid::Feed(const std::string& bytes) {
  for (char ch : bytes) Byte(static_cast<unsigned char>(ch));
}

bool Grid::Has(const std::string& text) const {
  for (const std::string& row : rows_)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

std::string Grid::Text(int r, int from, int len) const {
  return rows_[static_cast<size_t>(r - 1)].substr(static_cast<size_t>(from - 1),
                                                  static_cast<size_t>(len));
}

void Grid::Put(char c) {
  if (col_ > kCols) {
    col_ = 1;
    LineFeed();
  }
  rows_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(col_ - 1)] = c;
  ++col_;
}

void Grid::LineFeed() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  rows_.erase(rows_.begin());
  rows_.emplace_back(kCols, ' ');
}

int Grid::Param(size_t i, int missing) const {
  return i < params_.size() && params_[i] > 0 ? params_[i] : missing;
}

void Grid::Csi(char final) {
  switch (final) {
    case 'H':
    case 'f':
      row_ = std::clamp(Param(0, 1), 1, kRows);
      col_ = std::clamp(Param(1, 1), 1, kCols);
      break;
    case 'J':
      if (Param(0, 0) == 2) Clear();
      break;
    case 'K':
      for (int c = col_; c <= kCols; ++c)
        rows_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(c - 1)] = ' ';
      break;
    case 'C':
      col_ = std::min(col_ + Param(0, 1), kCols);
      break;
    default:
      break;  // colours and modes do not matter here
  }
}

void Grid::Byte(unsigned char b) {
  switch (state_) {
    case State::kEsc:
      if (b == '[') {
        state_ = State::kCsi;
        params_.assign(1, 0);
      } else {
        state_ = State::kText;
      }
      return;
    case State::kCsi:
      if (b >= '0' && b <= '9') {
        params_.back() = std::min(params_.back() * 10 + (b - '0'), 9999);
      } else if (b == ';') {
        params_.push_back(0);
      } else if (b >= 0x40 && b <= 0x7E) {
        Csi(static_cast<char>(b));
        state_ = State::kText;
      }
      return;
    case State::kUtf8:
      if ((b & 0xC0) == 0x80 && --utf8Left_ > 0) return;
      state_ = State::kText;
      if ((b & 0xC0) == 0x80) return;
      break;  // a broken sequence: take the byte as text
    case State::kText:
      break;
  }
  if (b == 0x1B) {
    state_ = State::kEsc;
  } else if (b == '\r') {
    col_ = 1;
  } else if (b == '\n') {
    LineFeed();
  } else if (b == '\b') {
    col_ = std::max(col_ - 1, 1);
  } else if (b >= 0xC0) {
    Put('#');
    utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    state_ = State::kUtf8;
  } else if (b >= 0x20 && b < 0x7F) {
    Put(static_cast<char>(b));
  }
}

}  // namespace probe
