// Screens one number against the number lists with the door's own readers,
// as a whole process, so bench/screen_bench.sh can time it beside grep.
//
// Built by bench/CMakeLists.txt as the target screen_bench, linking
// vl_callback:
//   add_executable(screen_bench screen_bench.cpp)
//   target_link_libraries(screen_bench PRIVATE vl_callback)
//
//   screen_bench [-g GOODNUM] [-b BADNUM] [-v VERIFY] NUMBER
//
// NUMBER is the seven local digits (or ten, area code first). The lists are
// read in the door's order: good list (when given and present), bad list,
// verified list. Prints "outcome=ACCEPTED|BADNUM|DUPE peak_kb=N".
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "door/lists/number_lists.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: screen_bench [-g GOODNUM] [-b BADNUM] [-v VERIFY] NUMBER\n");
  return 2;
}

const char* Screen(const std::string& good, const std::string& bad, const std::string& verify,
                   const std::string& number) {
  if (!good.empty() && vl::FileExists(good) && !vl::GoodListAllows(good, number)) return "BADNUM";
  if (!bad.empty() && vl::BadListRefuses(bad, number)) return "BADNUM";
  if (!verify.empty() && vl::AlreadyVerified(verify, number)) return "DUPE";
  return "ACCEPTED";
}

}  // namespace

int main(int argc, char** argv) {
  std::string good, bad, verify, number;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "-g" || arg == "-b" || arg == "-v") && i + 1 < argc) {
      std::string& target = arg == "-g" ? good : arg == "-b" ? bad : verify;
      target = argv[++i];
    } else if (number.empty() && !arg.empty() && arg[0] != '-') {
      number = arg;
    } else {
      return Usage();
    }
  }
  if (number.size() == 10) number = number.substr(3);
  if (number.size() != 7) return Usage();
  try {
    const char* outcome = Screen(good, bad, verify, number);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("outcome=%s peak_kb=%ld\n", outcome, usage.ru_maxrss);
  } catch (const vl::Failure& f) {
    std::fprintf(stderr, "screen_bench: failure %d\n", f.number());
    return 1;
  }
  return 0;
}
