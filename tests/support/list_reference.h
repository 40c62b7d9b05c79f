// The list rules read plainly, on a whole text at once, for the unit tests
// and the fuzz targets to hold the chunked readers to; and a check of every
// compiled form of each scanning kernel against its scalar form. Header
// only, without gtest, so the fuzz targets can use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/lists/list_items.h"
#include "door/lists/scan_kernels.h"

namespace vl::test {

struct RefItem {
  std::string text;  // empty when too long
  bool tooLong = false;
  bool operator==(const RefItem&) const = default;
};

// GOODNUM.SL2 / BADNUM.SL2 items: blanks, tabs and LFs before an item
// skipped; a quoted item runs to its closing quote (or the end) and what
// follows up to the next comma or CR is dropped; an unquoted one runs to the
// next comma or CR, without its LFs, NULs and trailing spaces.
inline std::vector<RefItem> ReferenceItems(std::string_view in) {
  std::vector<RefItem> items;
  size_t i = 0;
  for (;;) {
    while (i < in.size() && (in[i] == ' ' || in[i] == '\t' || in[i] == '\n')) ++i;
    if (i == in.size()) break;
    std::string text;
    if (in[i] == '"') {
      size_t close = in.find('"', i + 1);
      text = std::string(in.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
      i = close == std::string_view::npos ? in.size() : close + 1;
      while (i < in.size() && in[i] != ',' && in[i] != '\r') ++i;
    } else {
      for (; i < in.size() && in[i] != ',' && in[i] != '\r'; ++i)
        if (in[i] != '\n' && in[i] != '\0') text += in[i];
      while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    if (i < in.size()) ++i;  // the comma or CR
    RefItem item;
    item.tooLong = text.size() > ItemReader::kMaxItem;
    if (!item.tooLong) item.text = text;
    items.push_back(item);
  }
  return items;
}

// Seven characters, each "?" or the number's own.
inline bool ReferencePattern(std::string_view item, std::string_view number) {
  if (item.size() != 7 || number.size() != 7) return false;
  for (size_t i = 0; i < 7; ++i)
    if (item[i] != '?' && item[i] != number[i]) return false;
  return true;
}

// The first three digits, no blanks around them.
inline bool ReferenceExchange(std::string_view item, std::string_view number) {
  return item.size() == 3 && item == number.substr(0, 3) && item.front() != ' ' &&
         item.back() != ' ';
}

// How many items match, by the pattern rule and, with `exchangeRule`, the
// exchange rule.
inline int ReferenceMatches(std::string_view list, std::string_view number, bool exchangeRule) {
  int n = 0;
  for (const RefItem& item : ReferenceItems(list))
    n += !item.tooLong && (ReferencePattern(item.text, number) ||
                           (exchangeRule && ReferenceExchange(item.text, number)));
  return n;
}

// VERIFY.SL2: lines end at CR LF, a lone CR or a lone LF; odd lines are
// numbers, spaces and tabs before and spaces after them ignored.
inline bool ReferenceVerified(std::string_view bytes, std::string_view number) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  for (size_t i = 0; i < lines.size(); i += 2) {
    const std::string& l = lines[i];
    size_t start = l.find_first_not_of(" \t");
    std::string trimmed = start == std::string::npos ? "" : l.substr(start);
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    if (trimmed == number) return true;
  }
  return false;
}

// Empty when every compiled form of each kernel gives what its scalar form
// gives on `bytes`, else which kernel, form and range differ. From every
// offset: over a length cycling through 0 to 79 (every tail of the wide
// loops), over up to 96 bytes, and over the whole rest from the start.
inline std::string KernelDisagreement(std::string_view bytes, char first, char second) {
  using Find = const char* (*)(const char*, const char*, char, char);
  using Stop = const char* (*)(const char*, const char*);
  struct FindForm {
    const char* name;
    Find find;
  };
  struct StopForm {
    const char* name;
    Stop stop;
  };
  const FindForm finds[] = {
    {"word", scan::word::FindEither},
#if VL_SCAN_SSE2
    {"sse2", scan::sse2::FindEither},
#endif
    {"used", scan::FindEither}
  };
  const StopForm stops[] = {
#if VL_SCAN_SSE2
    {"sse2", scan::sse2::FindItemStop},
#endif
    {"used", scan::FindItemStop}
  };
  const char pairs[][2] = {{',', '\r'}, {'\r', '\n'}, {first, second}};
  const char* const b = bytes.data();
  const size_t n = bytes.size();
  auto at = [&](const char* kernel, const char* form, size_t from, size_t to) {
    return std::string(kernel) + " (" + form + ") over [" + std::to_string(from) + ", " +
           std::to_string(to) + ")";
  };
  for (size_t from = 0; from <= n; ++from) {
    const size_t ends[] = {from == 0 ? n : std::min(n, from + 96), from + (from % 80)};
    for (size_t to : ends) {
      if (to > n) continue;
      for (const auto& pair : pairs) {
        const char* want = scan::scalar::FindEither(b + from, b + to, pair[0], pair[1]);
        for (const FindForm& f : finds)
          if (f.find(b + from, b + to, pair[0], pair[1]) != want)
            return at("FindEither", f.name, from, to);
      }
      const char* want = scan::scalar::FindItemStop(b + from, b + to);
      for (const StopForm& f : stops)
        if (f.stop(b + from, b + to) != want) return at("FindItemStop", f.name, from, to);
    }
    // The plain classes read one byte past the block.
    if (n - from > static_cast<size_t>(scan::kBlock)) {
      const scan::PlainClasses want = scan::scalar::ClassifyPlain(b + from, first, second);
#if VL_SCAN_SSE2
      if (scan::sse2::ClassifyPlain(b + from, first, second) != want)
        return at("ClassifyPlain", "sse2", from, from + scan::kBlock + 1);
#endif
      if (scan::ClassifyPlain(b + from, first, second) != want)
        return at("ClassifyPlain", "used", from, from + scan::kBlock + 1);
    }
    if (n - from >= static_cast<size_t>(scan::kBlock)) {
      const scan::BlankClasses want = scan::scalar::ClassifyBlanks(b + from);
#if VL_SCAN_SSE2
      if (scan::sse2::ClassifyBlanks(b + from) != want)
        return at("ClassifyBlanks", "sse2", from, from + scan::kBlock);
#endif
      if (scan::ClassifyBlanks(b + from) != want)
        return at("ClassifyBlanks", "used", from, from + scan::kBlock);
    }
    const int len = static_cast<int>(std::min<size_t>(n - from, scan::kBlock));
    const scan::LineEnds want = scan::scalar::ClassifyLineEnds(b + from, len, first);
#if VL_SCAN_SSE2
    if (scan::sse2::ClassifyLineEnds(b + from, len, first) != want)
      return at("ClassifyLineEnds", "sse2", from, from + static_cast<size_t>(len));
#endif
#if VL_SCAN_AVX2
    if (scan::avx2::Available() && scan::avx2::ClassifyLineEnds(b + from, len, first) != want)
      return at("ClassifyLineEnds", "avx2", from, from + static_cast<size_t>(len));
#endif
    if (scan::ClassifyLineEnds(b + from, len, first) != want)
      return at("ClassifyLineEnds", "used", from, from + static_cast<size_t>(len));
    // Two whole blocks at once, as the reader asks for them.
    if (n - from >= 2 * static_cast<size_t>(scan::kBlock)) {
      const scan::LineEnds next =
          scan::scalar::ClassifyLineEnds(b + from + scan::kBlock, scan::kBlock, first);
      scan::LineEnds many[2];
      scan::ClassifyLineEndsMany(b + from, 2, first, many);
      if (many[0] != want || many[1] != next)
        return at("ClassifyLineEndsMany", "used", from, from + 2 * scan::kBlock);
#if VL_SCAN_AVX2
      if (scan::avx2::Available()) {
        scan::avx2::ClassifyLineEndsMany(b + from, 2, first, many);
        if (many[0] != want || many[1] != next)
          return at("ClassifyLineEndsMany", "avx2", from, from + 2 * scan::kBlock);
      }
#endif
    }
  }
  return "";
}

}  // namespace vl::test
