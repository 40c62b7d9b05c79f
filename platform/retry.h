// System calls that a signal interrupted are made again: the interruption is
// news for the step boundary, not a failure of the call. The callers look at
// the end-signal flag after the call returns.
#pragma once

#include <cerrno>

namespace vl {

template <typename Call>
auto Retry(Call call) {
  decltype(call()) r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace vl
