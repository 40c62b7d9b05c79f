#include "platform/lock_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

namespace vl {

namespace {

bool IsText(std::string_view bytes) {
  for (unsigned char c : bytes)
    if ((c < 0x20 || c >= 0x7f) && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> DefaultLockDirs() {
  return {"/run/lock", "/var/lock"};
}

std::string FirstLockDir(const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) {
    struct stat st {};
    if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return d;
  }
  return {};
}

LockHolder ParseLockText(std::string_view text) {
  LockHolder h;
  if (text.size() == 4 && !IsText(text)) {
    int32_t pid = 0;
    std::memcpy(&pid, text.data(), sizeof pid);  // written by this machine, in its order
    if (pid > 0) h.pid = pid;
    return h;
  }
  size_t at = 0;
  while (at < text.size() && Blank(text[at])) ++at;
  long long pid = 0;
  size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits <= 10) {
    pid = pid * 10 + (text[at++] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 10 || pid <= 0 || pid > INT32_MAX) return h;
  h.pid = static_cast<int>(pid);
  if (at == text.size() || !Blank(text[at])) return h;
  while (at < text.size() && Blank(text[at])) ++at;
  const size_t end = text.find('\n', at);
  h.program = std::string(text.substr(at, end == std::string_view::npos ? end : end - at));
  return h;
}

}  // namespace vl
