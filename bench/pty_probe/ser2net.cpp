#include "ser2net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace probe {

namespace {

uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// From the kernel's table: a probe connection would open the device.
bool Listening(uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state;
    f >> slot >> local >> remote >> state;
    if (local == want && state == "0A") return true;
  }
  return false;
}

}  // namespace

Ser2net::Ser2net(const Pty& far, const std::string& preload, int bps) {
  if (access("/usr/sbin/ser2net", X_OK) != 0) Die("ser2net is not installed (make deps)");
  if (access(preload.c_str(), R_OK) != 0) Die("no preload library " + preload);
  char pattern[] = "/tmp/vl-ser2net.XXXXXX";
  if (!mkdtemp(pattern)) Die("no scratch directory");
  dir_ = pattern;
  std::filesystem::create_directory(dir_ + "/lines");
  std::ofstream(dir_ + "/lines/dcd") << "1";
  port_ = FreePort();
  std::ofstream(dir_ + "/ser2net.yaml")
      << "connection: &modem\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << port_
      << "\n  connector: serialdev," << far.slave << "," << bps << "n81,local\n";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back("LD_PRELOAD=" + preload);
  env.push_back("VL_MODEM_LINES=" + dir_ + "/lines");
  std::vector<std::string> args = {
      "/usr/sbin/ser2net", "-n", "-u", "-c", dir_ + "/ser2net.yaml", "-P", dir_ + "/ser2net.pid"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  int err = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) Die("cannot start ser2net");
  for (int i = 0; i < 500 && !Listening(port_); ++i) usleep(10000);
  if (!Listening(port_)) Die("ser2net did not come up");
}

Ser2net::~Ser2net() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

int TelnetEcho(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) Die("no connection to ser2net");
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Data between the server's commands (IAC and a byte, IAC and an option,
  // IAC SB ... IAC SE), sent back as it came.
  enum { kData, kIac, kOption, kSub, kSubIac } state = kData;
  for (;;) {
    unsigned char in[4096], out[8192];
    ssize_t n = read(fd, in, sizeof in);
    if (n <= 0) return 0;
    size_t o = 0;
    for (ssize_t i = 0; i < n; ++i) {
      unsigned char b = in[i];
      switch (state) {
        case kData:
          if (b == 255) {
            state = kIac;
          } else {
            out[o++] = b;
          }
          break;
        case kIac:
          state = b == 255 ? kData : b == 250 ? kSub : b >= 251 ? kOption : kData;
          if (b == 255) {
            out[o++] = 255;
            out[o++] = 255;
          }
          break;
        case kOption:
          state = kData;
          break;
        case kSub:
          if (b == 255) state = kSubIac;
          break;
        case kSubIac:
          state = b == 240 ? kData : kSub;
          break;
      }
    }
    if (o > 0 && write(fd, out, o) != static_cast<ssize_t>(o)) return 0;
  }
}

}  // namespace probe
