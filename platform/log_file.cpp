#include "platform/log_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/retry.h"

namespace vl {

namespace {

// Lines waiting while the file does not take them; beyond, they are counted.
constexpr size_t kQueued = 256;

const char* LevelWord(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "error";
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kInfo:
      break;
  }
  return "info";
}

std::string DroppedNote(const std::string& ident, long count) {
  return LogFileLine(LogLevel::kWarning, ident, getpid(), time(nullptr),
                     std::to_string(count) + (count == 1 ? " line" : " lines") +
                         " of this log dropped: the log file was not taking them");
}

}  // namespace

struct FileLogSink::State {
  std::string ident;
  std::string path;
  std::mutex m;
  std::condition_variable wake;
  std::condition_variable idle;
  struct Entry {
    std::string text;
    long dropped;  // > 0: a count of dropped lines, not an event
  };
  std::deque<Entry> queue;
  bool busy = false;     // an event being written
  bool writing = false;  // anything, a note too
  bool stop = false;
  long overflow = 0;  // lines refused while the queue was full, not yet told
  long failed = 0;    // lines the file refused since the last it took
  long lost = 0;
  int lastErr = 0;

  // The count goes where the lines went missing: before the next line.
  void Enqueue(std::string text) {
    if (queue.size() >= kQueued) {
      ++overflow;
      ++lost;
      return;
    }
    if (overflow > 0) queue.push_back({DroppedNote(ident, overflow), overflow});
    overflow = 0;
    queue.push_back({std::move(text), 0});
    wake.notify_one();
  }

  void Run() {
    std::unique_lock lock(m);
    for (;;) {
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) break;
      Entry entry = std::move(queue.front());
      queue.pop_front();
      busy = entry.dropped == 0;
      writing = true;
      const long before = failed;
      lock.unlock();
      int err = before > 0 ? AppendLogLine(path, DroppedNote(ident, before)) : 0;
      if (err == 0) err = AppendLogLine(path, entry.text);
      lock.lock();
      busy = writing = false;
      if (err == 0) {
        failed = 0;
      } else if (entry.dropped > 0) {
        failed += entry.dropped;  // told with the next line that lands
      } else {
        ++failed;
        ++lost;
        lastErr = err;
      }
      if (queue.empty()) idle.notify_all();
    }
    idle.notify_all();
  }
};

FileLogSink::FileLogSink(std::string ident, std::string path, double endWait)
    : state_(std::make_shared<State>()), endWait_(endWait) {
  state_->ident = std::move(ident);
  state_->path = std::move(path);
  // The end signals and SIGPIPE (a FIFO named as the log) stay the main
  // thread's: the door's waits must wake for them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  std::thread([s = state_] { s->Run(); }).detach();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

FileLogSink::~FileLogSink() {
  if (!waited_) Trouble();
  std::lock_guard lock(state_->m);
  state_->stop = true;
  state_->wake.notify_all();
}

void FileLogSink::Write(LogLevel level, std::string_view line) {
  // Stamped now, when it happened, not when the file takes it.
  std::string text = LogFileLine(level, state_->ident, getpid(), time(nullptr), line);
  std::lock_guard lock(state_->m);
  state_->Enqueue(std::move(text));
}

std::string FileLogSink::Trouble() {
  waited_ = true;
  std::unique_lock lock(state_->m);
  state_->idle.wait_for(lock, std::chrono::duration<double>(endWait_),
                        [&] { return state_->queue.empty() && !state_->writing; });
  long waiting = state_->busy ? 1 : 0;
  for (const State::Entry& e : state_->queue) waiting += e.dropped > 0 ? 0 : 1;
  long lost = state_->lost + waiting;
  if (lost == 0) return {};
  std::string why = state_->lastErr ? std::strerror(state_->lastErr) : "the file did not take them";
  if (waiting > 0 && state_->lastErr == 0) why = "the file did not take them in time";
  return std::to_string(lost) + (lost == 1 ? " line" : " lines") +
         " of the sysop log not written to " + state_->path + ": " + why;
}

long FileLogSink::lost() const {
  std::lock_guard lock(state_->m);
  return state_->lost;
}

std::string LogFileLine(LogLevel level, std::string_view ident, long pid, long unixTime,
                        std::string_view line) {
  time_t t = static_cast<time_t>(unixTime);
  tm local{};
  localtime_r(&t, &local);
  char head[96];
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out = head;
  out += ident;
  out += "[" + std::to_string(pid) + "] " + LevelWord(level) + ": ";
  for (char c : line) out += c == '\n' || c == '\r' ? '?' : c;
  return out + "\n";
}

int AppendLogLine(const std::string& path, std::string_view text) {
  int fd = Retry([&] {
    return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                0640);
  });
  if (fd < 0) return errno;
  ssize_t n = Retry([&] { return write(fd, text.data(), text.size()); });
  int err = n < 0 ? errno : static_cast<size_t>(n) < text.size() ? ENOSPC : 0;
  close(fd);
  return err;
}

}  // namespace vl
