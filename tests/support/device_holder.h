// A process of the test's with a device open and nothing else, under the
// name an emulator would have (dosbox-x), as a host's emulator keeps the
// serial port it gave the host.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace vl::test {

class DeviceHolder {
 public:
  DeviceHolder(const std::string& device, const std::string& name) : name_(name) {
    pid_ = fork();
    if (pid_ == 0) {
      if (open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) < 0) _exit(1);
      prctl(PR_SET_NAME, name.c_str());
      for (;;) pause();
    }
    // Renamed once the device is open.
    for (int i = 0; i < 2500 && !holding(); ++i) usleep(2000);
  }
  ~DeviceHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  DeviceHolder(const DeviceHolder&) = delete;
  DeviceHolder& operator=(const DeviceHolder&) = delete;
  int pid() const { return pid_; }
  bool holding() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
    std::string comm;
    std::getline(in, comm);
    return pid_ > 0 && comm == name_;
  }

 private:
  std::string name_;
  int pid_ = -1;
};

}  // namespace vl::test
