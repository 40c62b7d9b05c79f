// --help and --version, the two options both programs take. Anything else
// on a command line keeps its old meaning (the door's host directory).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The project version the build was made from.
const char* Version();

// When `args` is exactly "--help" or "--version", writes `usage` or the
// program's name and version to `out` and is true: the program ends there,
// before it touches a file or the terminal.
bool AnswerInfoOption(const std::vector<std::string>& args, std::string_view program,
                      std::string_view usage, std::FILE* out = stdout);

}  // namespace vl
