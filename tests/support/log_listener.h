// A log daemon's datagram socket for the sysop log tests: bound at a path of
// the test's, read only when drained, so a test can let its queue fill.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vl::test {

class LogListener {
 public:
  explicit LogListener(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr = Address();
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~LogListener() {
    if (fd_ >= 0) close(fd_);
  }
  LogListener(const LogListener&) = delete;
  LogListener& operator=(const LogListener&) = delete;
  bool bound() const { return bound_; }
  // Every datagram queued now, oldest first.
  std::vector<std::string> Drain() {
    std::vector<std::string> got;
    char buf[2048];
    for (ssize_t n; (n = recv(fd_, buf, sizeof buf, 0)) >= 0;)
      got.emplace_back(buf, static_cast<size_t>(n));
    return got;
  }
  // Sends fillers until the queue takes no more; false if it never filled.
  bool Fill() {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = Address();
    bool full = false;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      for (int i = 0; i < 100000 && !full; ++i)
        full = send(fd, "<14>filler", 10, MSG_DONTWAIT) < 0 && errno == EAGAIN;
    }
    if (fd >= 0) close(fd);
    return full;
  }

 private:
  sockaddr_un Address() const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_.copy(addr.sun_path, sizeof addr.sun_path - 1);
    return addr;
  }
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

}  // namespace vl::test
