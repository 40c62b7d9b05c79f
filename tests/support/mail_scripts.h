// The mail tests' shared pieces: a call ready for its mail, an SLMAIL of a
// few shell lines that files what it is given under mail/, and what it filed.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/session/session.h"
#include "tests/support/host_fixture.h"

namespace vl::test {

inline void Prepare(Session& s, const HostFixture& fx, const std::string& name) {
  s.call().door = fx.door;
  s.call().hostDir = fx.hostDir;
  s.call().callerName = name;
  s.call().phoneDigits = {'4', '1', '6', '5', '5', '5', '1', '2', '3', '4'};
}

// bin/SLMAIL running `body`, with $d the mail/ directory.
inline void Utility(HostFixture& fx, const std::string& body) {
  const std::string path = fx.root + "bin/SLMAIL";
  fx.Write(path, "#!/bin/sh\nd='" + fx.root + "mail'\n" + body);
  chmod(path.c_str(), 0755);
}

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The texts filed as mail/*.mail, one per run, in sorted order.
inline std::vector<std::string> Mails(const HostFixture& fx) {
  std::vector<std::string> texts;
  for (const auto& e : std::filesystem::directory_iterator(fx.root + "mail"))
    if (e.path().extension() == ".mail") texts.push_back(Slurp(e.path()));
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The PID a file starts with; 0 when none.
inline int PidIn(const std::string& path) {
  std::ifstream in(path);
  int pid = 0;
  in >> pid;
  return pid;
}

}  // namespace vl::test
