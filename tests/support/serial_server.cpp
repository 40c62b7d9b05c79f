#include "tests/support/serial_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/binaries.h"
#include "tests/support/free_port.h"

extern char** environ;

namespace vl::test {

namespace {

constexpr char kSer2net[] = "/usr/sbin/ser2net";
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kPyserialServer[] = "/usr/share/doc/python3-serial/examples/rfc2217_server.py";

// Whether `pid` listens on 127.0.0.1:`port` (read from the kernel's
// tables, so that no probe connection reaches the server, and so that a
// server of another test that took the port first is not taken for it).
bool Listening(pid_t pid, uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", port);
  std::string line, inode;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (local == want && state == "0A") break;
    inode.clear();
  }
  if (inode.empty()) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
    std::error_code lec;
    if (std::filesystem::read_symlink(fd.path(), lec).string() == "socket:[" + inode + "]")
      return true;
  }
  return false;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

std::string ModemLinesLibrary() {
  return Binary("vl_modem_lines.so");
}

double MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

SerialServer::SerialServer(ServerKind kind, ServerOptions options)
    : kind_(kind), options_(std::move(options)) {
  if (kind_ == ServerKind::kSer2net && access(kSer2net, X_OK) != 0)
    why_ = "ser2net is not installed (make deps installs it)";
  else if (kind_ == ServerKind::kPyserial &&
           (access(kPython, X_OK) != 0 || access(kPyserialServer, R_OK) != 0))
    why_ = "python3-serial is not installed (make deps installs it)";
  else if (access(ModemLinesLibrary().c_str(), R_OK) != 0)
    why_ = "the preload library " + ModemLinesLibrary() + " is not built";
  else if (!far_.ok())
    why_ = "no pseudo-terminal";
  if (!why_.empty()) return;
  mkdir((dir_ / "lines").c_str(), 0755);
  SetLines(false);
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt)
    if (!Start() && why_.empty()) why_ = std::string(name()) + " did not start: " + Output();
}

SerialServer::~SerialServer() {
  Stop(SIGKILL);
}

bool SerialServer::Start() {
  port_ = static_cast<uint16_t>(FreePort());
  const std::string log = dir_ / "server.log";
  std::vector<std::string> args;
  if (kind_ == ServerKind::kSer2net) {
    const std::string accepter = (options_.telnet.empty() ? "" : options_.telnet + ",") +
                                 "tcp,127.0.0.1," + std::to_string(port_);
    WriteFile(dir_ / "ser2net.yaml",
              "connection: &modem\n"
              "  accepter: " +
                  accepter +
                  "\n"
                  "  connector: serialdev," +
                  far_.slave() +
                  ",2400n81,local\n"
                  "  options:\n"
                  "    kickolduser: " +
                  (options_.kickOldUser ? "true" : "false") +
                  "\n"
                  "    max-connections: " +
                  std::to_string(options_.maxConnections) + "\n");
    args = {kSer2net, "-n", "-u", "-c", dir_ / "ser2net.yaml", "-P", dir_ / "ser2net.pid"};
  } else {
    // The example binds every address; the test's server binds loopback.
    const std::string wrapper =
        "import runpy, socket, sys\n"
        "bind = socket.socket.bind\n"
        "socket.socket.bind = lambda s, a: bind(s, ('127.0.0.1', a[1]))\n"
        "sys.argv = ['rfc2217_server.py', '-p', '" +
        std::to_string(port_) + "', '" + far_.slave() +
        "']\n"
        "runpy.run_path('" +
        kPyserialServer + "', run_name='__main__')\n";
    args = {kPython, "-c", wrapper};
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.rfind("LD_PRELOAD=", 0) != 0 && entry.rfind("VL_MODEM_LINES=", 0) != 0)
      env.push_back(entry);
  }
  env.push_back("LD_PRELOAD=" + ModemLinesLibrary());
  env.push_back("VL_MODEM_LINES=" + (dir_ / "lines"));
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so a terminal's signals meant for the test miss it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    why_ = std::string("cannot start ") + argv[0];
    return false;
  }
  pid_ = pid;
  for (int i = 0; i < 1000; ++i) {
    if (Listening(pid_, port_)) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop(SIGKILL);
  return false;
}

void SerialServer::Stop(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

void SerialServer::SetLines(bool dcd, bool cts, bool dsr) {
  // Each whole or not at all, as the library reads them while the test writes.
  for (const auto& [name, on] : {std::pair{"dcd", dcd}, {"cts", cts}, {"dsr", dsr}}) {
    const std::string path = dir_ / ("lines/" + std::string(name));
    WriteFile(path + ".test", on ? "1" : "0");
    rename((path + ".test").c_str(), path.c_str());
  }
}

std::vector<SerialServer::Change> SerialServer::Changes() const {
  std::vector<Change> changes;
  std::ifstream in(dir_ / "lines/lines.log");
  double at;
  std::string dtr, rts;
  while (in >> at >> dtr >> rts) changes.push_back({at, dtr == "DTR=1", rts == "RTS=1"});
  return changes;
}

bool SerialServer::Dtr() const {
  std::vector<Change> c = Changes();
  return c.empty() || c.back().dtr;
}

bool SerialServer::Rts() const {
  std::vector<Change> c = Changes();
  return c.empty() || c.back().rts;
}

std::string SerialServer::Output() const {
  std::ifstream in(dir_ / "server.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vl::test
