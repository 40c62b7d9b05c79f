#include "tests/support/mail_path.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/eventually.h"
#include "tests/support/tmux.h"

extern char** environ;

namespace vl::test {

namespace {

// Debian's python3-aiosmtpd is for the system's interpreter.
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kMsmtp[] = "/usr/bin/msmtp";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Lower(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a = Loopback(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The server, its output in `log`; it ends with the test process.
int StartServer(const std::string& box, int port, const std::vector<std::string>& refused,
                const std::string& log) {
  std::vector<std::string> argv = {
      kPython,          "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c",
      "smtp_sink.Sink", box};
  argv.insert(argv.end(), refused.begin(), refused.end());
  std::vector<std::string> env = {"PYTHONPATH=" + std::string(VL_SOURCE_DIR) + "/tests/support"};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("PYTHON", 0) != 0) env.push_back(*e);
  std::vector<char*> args, envp;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    execve(kPython, args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

}  // namespace

std::vector<std::string> ReceivedMail::Field(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [field, value] : fields)
    if (field.size() == name.size() && std::equal(field.begin(), field.end(), name.begin(), Lower))
      values.push_back(value);
  return values;
}

std::string MailPath::Missing() {
  std::string missing;
  if (access(kMsmtp, X_OK) != 0) missing += " msmtp";
  int status = -1;
  Shell(std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null", &status);
  if (status != 0) missing += " python3-aiosmtpd";
  return missing.empty() ? "" : "not installed (make deps):" + missing;
}

MailPath::MailPath(const std::vector<std::string>& refused) {
  const std::string box = dir_ / "box";
  std::filesystem::create_directories(box);
  // Another program may take the port between its choice and the server's
  // bind; the server then ends at once, and another port is tried.
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    port_ = FreePort();
    int pid = StartServer(box, port_, refused, dir_ / "server.log");
    bool exited = false;
    auto alive = [&] {
      if (!exited && waitpid(pid, nullptr, WNOHANG) == pid) exited = true;
      return !exited;
    };
    bool up = Eventually([&] { return !alive() || Accepts(port_); }) && alive();
    if (up) {
      pid_ = pid;
    } else if (!exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0)
    throw std::runtime_error("the SMTP server did not start: " + Slurp(dir_ / "server.log"));
  sendmail_ = SendmailTo(port_, "sendmail");
}

MailPath::~MailPath() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string MailPath::SendmailTo(int port, const std::string& name) const {
  const std::string rc = dir_ / (name + ".msmtprc");
  dir_.Write(name + ".msmtprc",
             "account default\n"
             "host 127.0.0.1\n"
             "port " +
                 std::to_string(port) +
                 "\n"
                 "from bbs@bbs.example\n"
                 "auth off\n"
                 "tls off\n"
                 "syslog off\n");
  // msmtp refuses a configuration others may read.
  chmod(rc.c_str(), 0600);
  dir_.Write(name, "#!/bin/sh\nexec " + std::string(kMsmtp) + " -C " + Quote(rc) + " \"$@\"\n");
  chmod((dir_ / name).c_str(), 0755);
  return dir_ / name;
}

int MailPath::Count() const {
  int n = 0;
  while (std::filesystem::exists(dir_ / ("box/" + std::to_string(n + 1) + ".env"))) ++n;
  return n;
}

bool MailPath::WaitForCount(int n) const {
  return Eventually([&] { return Count() >= n; });
}

ReceivedMail MailPath::Mail(int n) const {
  const std::string base = dir_ / ("box/" + std::to_string(n));
  ReceivedMail m;
  std::vector<std::string> env = Lines(Slurp(base + ".env"));
  if (!env.empty()) {
    m.mailFrom = env[0];
    m.rcptTo.assign(env.begin() + 1, env.end());
  }
  for (const std::string& line : Lines(Slurp(base + ".hdr"))) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos) colon = line.find(':');
    m.fields.emplace_back(line.substr(0, colon),
                          colon + 2 <= line.size() ? line.substr(colon + 2) : "");
  }
  m.raw = Slurp(base + ".eml");
  m.body = Slurp(base + ".body");
  m.defects = Slurp(base + ".bad");
  return m;
}

}  // namespace vl::test
