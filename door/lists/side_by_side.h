// Several lists read at once, one thread each, with only their fixed order
// deciding the outcome: a list's result or failure counts only once every
// list before it has been read through without deciding, as when they were
// read one after another. Only regular files are read this way: a FIFO or a
// device may wait, and is read one list after another on the door's thread.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/stream_read.h"

namespace vl {

struct ListTest {
  std::string path;
  // True when this list decides the outcome. `tick` goes to the reading: it
  // throws to end the reading early once the outcome no longer needs it.
  std::function<bool(const Tick& tick)> decides;
};

// The step boundary runs at least this often while the lists are read
// (unless the caller gives another slice).
inline constexpr int kSideBySideSliceMs = 5;

// nullopt when some list is not a regular file (or is missing): nothing has
// been read, and the caller reads them one after another. Otherwise the
// index of the first list, in the order given, that decides, or -1. Before
// each list's result is taken `before` runs, and `tick` every slice while
// waiting; either may throw, which stops the other readers before it goes
// on. A list's failure is thrown only where the order reaches it. A list
// whose reader found no descriptor free (failure 67) is read again on the
// caller's thread once the other readers have stopped, and so are those
// after it, one after another with `tick`.
std::optional<int> FirstDecidingSideBySide(std::span<const ListTest> tests, const Tick& before,
                                           const Tick& tick, int sliceMs = kSideBySideSliceMs);

}  // namespace vl
