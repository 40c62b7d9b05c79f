#include "platform/secrets.h"

#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace vl {

void DisableCoreDumps() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  // Also covers a core_pattern pipe handler, which ignores RLIMIT_CORE.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void Wipe(std::string& text) {
  // Growing to the capacity never reallocates, and makes every byte of the
  // buffer the string's own to write.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace vl
