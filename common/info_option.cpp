/*
 * Answers a lone --help or --version by writing one text to the given stream and flushing it; for
 * other argument lists it writes nothing and returns false, so the caller can carry on.
 */
#include "common/info_option.h"

#ifndef VL_VERSION
#error "VL_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace vl {

const char* Version() {
  return VL_VERSION;
}

bool AnswerInfoOption(const std::vector<std::string>& args, std::string_view program,
                      std::string_view usage, std::FILE* out) {
  if (args.size() != 1) return false;
  std::string text;
  if (args[0] == "--help") {
    text = usage;
  } else if (args[0] == "--version") {
    text = std::string(program) + " " + Version() + "\n";
  } else {
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  return true;
}

}  // namespace vl
