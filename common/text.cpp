/*
 * Cuts, pads and formats byte strings; only the space counts as blank, and each function returns a
 * new string that does not point into its argument.
 */
#include "common/text.h"

namespace vl {

std::string TrimSpaces(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(start, end - start + 1));
}

std::string TrimTrailingSpaces(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string FitText(std::string_view text, size_t width) {
  std::string out(text.substr(0, std::min(width, text.size())));
  // Fills up a short text and leaves a cut one alone: "ab" at width 4 gains two spaces.
  out.resize(width, ' ');
  return out;
}

std::string PlainNumber(long value) {
  return std::to_string(value);
}

std::string ConsoleNumber(long value) {
  std::string out = value < 0 ? std::string() : std::string(" ");
  out += std::to_string(value);
  out += ' ';
  return out;
}

}  // namespace vl
