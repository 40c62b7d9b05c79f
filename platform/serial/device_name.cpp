#include "platform/serial/device_name.h"

#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/failure.h"
#include "platform/settings.h"

namespace vl {

namespace {

constexpr char kPrefix[] = "VOUCHLINE_COM";

// A port number as the host record can hold it: 1..255, plain digits.
int PortNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 3 || digits[0] == '0') return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= 255 ? n : 0;
}

}  // namespace

DeviceNames DeviceNames::FromSettings(const Settings& settings) {
  DeviceNames names;
  for (const Setting& s : settings.InEffect()) {
    if (s.from == SettingFrom::kDefault || s.key.compare(0, 3, "com") != 0) continue;
    int port = PortNumber(std::string_view(s.key).substr(3));
    if (port > 0) names.Name(port, s.value, s.origin);
  }
  // The file stops at COM8, as DOS did; the environment always went further.
  for (const auto& [name, value] : settings.environment()) {
    std::string_view entry(name);
    if (entry.substr(0, sizeof kPrefix - 1) != kPrefix) continue;
    int port = PortNumber(entry.substr(sizeof kPrefix - 1));
    if (port > 8) names.Name(port, value);
  }
  return names;
}

void DeviceNames::Name(int port, std::string device, std::string origin) {
  if (device.empty()) {
    named_.erase(port);
    return;
  }
  if (origin.empty()) origin = kPrefix + std::to_string(port);
  named_[port] = {std::move(device), std::move(origin)};
}

std::string DeviceNames::ForPort(int port) const {
  auto it = named_.find(port);
  if (it != named_.end()) return it->second.device;
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::string DeviceNames::Origin(int port) const {
  auto it = named_.find(port);
  return it == named_.end() ? std::string() : it->second.origin;
}

int ComNumber(const std::string& word) {
  if (word.size() < 4 || strncasecmp(word.c_str(), "COM", 3) != 0) return 0;
  return PortNumber(std::string_view(word).substr(3));
}

std::string ResolveDevice(const std::string& name) {
  char* real = realpath(name.c_str(), nullptr);
  if (!real) ThrowErrno(errno, name);
  std::string resolved(real);
  free(real);
  return resolved;
}

namespace {

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Where the link `path` points, as a path from here; empty when it cannot be read.
std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return {};
  std::string next(target, static_cast<size_t>(n));
  if (next[0] == '/') return next;
  size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
}

}  // namespace

std::vector<std::string> NamesToDevice(const std::string& name) {
  const std::string device = ResolveDevice(name);
  std::vector<std::string> names = {name};
  // realpath has bounded the chain already; this bound is for links changed
  // since.
  std::string at = name;
  for (int hop = 0; hop < 40 && IsLink(at); ++hop) {
    at = LinkTarget(at);
    if (at.empty() || !IsLink(at)) break;
    names.push_back(at);
  }
  if (names.back() != device) names.push_back(device);
  return names;
}

}  // namespace vl
