/*
 * Prints rows as aligned text in two passes: the first finds the widest cell of each column,
 * headings included, and the second pads every cell to that width.
 */
#include "tools/vouchrec/table.h"

#include <algorithm>
#include <iostream>

namespace vl::rec {

namespace {

// Columns count characters; UTF-8 continuation bytes take none.
std::string Pad(std::string s, size_t width) {
  // UTF-8 continuation bytes have 10 as their top bits, so a two-byte é counts as one column.
  size_t cols = 0;
  for (unsigned char c : s) cols += (c & 0xC0) != 0x80;
  if (cols < width) s.append(width - cols, ' ');
  return s;
}

}  // namespace

void PrintRows(const std::vector<Row>& rows, const Headings& h) {
  // Widths are in bytes, which are never fewer than the characters Pad counts, so each cell fits.
  size_t offset = h.offset.size() + 1, name = h.name.size(), value = h.value.size();
  for (const Row& r : rows) {
    offset = std::max(offset, r.offset.size() + 1);
    name = std::max(name, r.name.size());
    value = std::max(value, r.value.size());
  }
  std::cout << Pad(h.offset, offset) << Pad(h.name, name + 2) << Pad(h.value, value + 2) << h.note
            << "\n";
  for (const Row& r : rows) {
    std::string line =
        Pad(r.offset, offset) + Pad(r.name, name + 2) + Pad(r.value, value + 2) + r.note;
    // On an all-blank line the search gives npos, and npos + 1 is 0, so the whole line is cleared.
    line.erase(line.find_last_not_of(' ') + 1);
    std::cout << line << "\n";
  }
}

std::string Pad4(size_t offset) {
  std::string s = std::to_string(offset);
  // 7 gets three blanks; 12345 is kept whole, the test stopping an unsigned wrap.
  return std::string(s.size() < 4 ? 4 - s.size() : 0, ' ') + s;
}

}  // namespace vl::rec
