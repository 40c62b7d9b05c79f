#include "mailer/sendmail.h"

#include <sys/mman.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/failure.h"
#include "platform/runner.h"

namespace vl::mail {

namespace {

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The mail in memory as a file, read by sendmail from its start: no pipe
// to fill while sendmail does not read, no file left on a disk.
int MailAsInput(std::string_view mail) {
  int fd = memfd_create("slmail", MFD_CLOEXEC);
  if (fd < 0) ThrowErrno(errno, "the mail in memory");
  OwnedFd owned(fd);
  for (size_t done = 0; done < mail.size();) {
    ssize_t n = write(fd, mail.data() + done, mail.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno(errno, "the mail in memory");
    done += static_cast<size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) < 0) ThrowErrno(errno, "the mail in memory");
  return owned.release();
}

// What sendmail said, its lines joined, as the reason on our one line.
std::string Said(const std::string& output) {
  constexpr size_t kMax = 500;
  std::string said;
  size_t at = 0;
  while (at < output.size() && said.size() < kMax) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    at = end + 1;
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') - first + 1);
    if (!said.empty()) said += "; ";
    said += line;
  }
  if (said.size() > kMax) said = said.substr(0, kMax) + "...";
  return said;
}

}  // namespace

SendResult Sendmail(const std::string& path, const std::string& fullName, std::string_view mail,
                    const SendLimits& limits) {
  std::vector<std::string> argv = {path, "-t", "-i"};
  if (!fullName.empty()) argv.insert(argv.end(), {"-F", fullName});
  OwnedFd input(MailAsInput(mail));
  RunHooks hooks;
  hooks.inputFd = input.get();
  hooks.limit = limits.run;
  hooks.killGrace = limits.killGrace;
  hooks.now = limits.now;
  hooks.tick = limits.tick;
  RunResult r = RunProgram(argv, hooks);
  const std::string name = "sendmail " + path;
  if (!r.started)
    return {EX_UNAVAILABLE, name + " is missing or cannot be run (set \"sendmail = PATH\")"};
  std::string said = Said(r.output);
  std::string reason = said.empty() ? "" : ": " + said;
  if (r.stopped) {
    return {EX_TEMPFAIL, name + " still ran after " + std::to_string(static_cast<int>(limits.run)) +
                             " seconds and was ended; the mail may not have gone" + reason};
  }
  if (r.signal != 0)
    return {EX_UNAVAILABLE, name + " was ended by signal " + std::to_string(r.signal) + reason};
  if (r.status != 0)
    return {r.status, name + " failed with exit status " + std::to_string(r.status) + reason};
  return {};
}

}  // namespace vl::mail
