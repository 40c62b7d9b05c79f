// vouchrec's tables: one row per field, columns padded by characters.
#pragma once

#include <string>
#include <vector>

namespace vl::rec {

struct Row {
  std::string offset, name, value, note;
};

struct Headings {
  std::string offset = "Offset", name = "Field", value = "Value", note = "Note";
};

// To stdout, headings first; trailing blanks cut.
void PrintRows(const std::vector<Row>& rows, const Headings& h = {});

// An offset right-aligned in four columns.
std::string Pad4(size_t offset);

}  // namespace vl::rec
