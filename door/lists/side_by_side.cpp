#include "door/lists/side_by_side.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"

namespace vl {

namespace {

// Thrown by a reader's tick once its result is no longer wanted.
struct NotWanted {};

bool RegularFile(const std::string& path) {
  try {
    struct stat st;
    return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  } catch (const Failure&) {
    // Left to the one-at-a-time reading, which fails with its number.
    return false;
  }
}

struct Slot {
  bool done = false;
  bool decided = false;
  std::exception_ptr error;
};

class Readers {
 public:
  explicit Readers(size_t n) : slots_(n) { threads_.reserve(n); }
  ~Readers() { Stop(); }
  Readers(const Readers&) = delete;

  // Stops the readers still at work and waits for them: their files are
  // closed once it returns.
  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  void Start(size_t i, const ListTest& test) {
    threads_.emplace_back([this, i, &test] {
      Slot result;
      const Tick wanted = [this] {
        if (stop_) throw NotWanted{};
      };
      try {
        result.decided = test.decides(wanted);
      } catch (const NotWanted&) {
      } catch (...) {
        result.error = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      result.done = true;
      slots_[i] = std::move(result);
      changed_.notify_one();
    });
  }

  // Waits for list i, running `tick` every slice.
  const Slot& Wait(size_t i, const Tick& tick, int sliceMs) {
    std::unique_lock lock(mutex_);
    while (!slots_[i].done) {
      if (changed_.wait_for(lock, std::chrono::milliseconds(sliceMs),
                            [&] { return slots_[i].done; }))
        break;
      lock.unlock();
      if (tick) tick();
      lock.lock();
    }
    return slots_[i];
  }

 private:
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// A reader that found no descriptor left: the lists side by side need one
// each, where one after another they need one in all.
bool OutOfDescriptors(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& f) {
    return f.number() == failure::kTooManyFiles;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::optional<int> FirstDecidingSideBySide(std::span<const ListTest> tests, const Tick& before,
                                           const Tick& tick, int sliceMs) {
  for (const ListTest& t : tests) {
    if (!RegularFile(t.path)) return std::nullopt;
  }
  Readers readers(tests.size());
  try {
    for (size_t i = 0; i < tests.size(); ++i) readers.Start(i, tests[i]);
  } catch (const std::system_error&) {
    // No thread to be had: the readers started are stopped on the way out,
    // and the lists are read one after another.
    return std::nullopt;
  }
  for (size_t i = 0; i < tests.size(); ++i) {
    if (before) before();
    const Slot& slot = readers.Wait(i, tick, sliceMs);
    if (slot.error && OutOfDescriptors(slot.error)) {
      // The rest one after another on this thread, as without the readers:
      // the same outcome, and a failure only where that reading fails.
      readers.Stop();
      for (size_t j = i; j < tests.size(); ++j) {
        if (j > i && before) before();
        if (tests[j].decides(tick)) return static_cast<int>(j);
      }
      return -1;
    }
    if (slot.error) std::rethrow_exception(slot.error);
    if (slot.decided) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace vl
