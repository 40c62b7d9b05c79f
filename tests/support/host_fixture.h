// A temporary BBS: door directory (current directory while the fixture
// lives) with VOUCHLN.CFG, display files and lists; host directory with
// CONFIG.SL2 and USER.SL2; an SLMAIL stand-in on PATH that files each run's
// arguments and mail text.
#pragma once

#include <string>
#include <vector>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "tests/support/temp_dir.h"

namespace vl::test {

inline const char* const kScreens[] = {"FIRST", "PHONE", "LONG",    "BADNUM", "DUPE",
                                       "PASS",  "DISC",  "WELCOME", "VERIFY"};

class HostFixture {
 public:
  HostFixture();
  ~HostFixture();
  HostFixture(const HostFixture&) = delete;

  std::string root;     // ends in '/'
  std::string doorDir;  // ends in '/'
  std::string hostDir;  // ends in '/'

  HostConfig host;
  DoorConfig door = DoorConfig::Defaults();
  std::vector<UserRecord> users;  // record 1 first
  int16_t recordSize = 256;

  // The caller is users[UserNumber - 1]; these set both the record and name.
  static UserRecord MakeUser(const std::string& name, int16_t access, int16_t access2);
  void WriteHost();
  void WriteUsers();
  void WriteDoor();
  void WriteAll() {
    WriteHost();
    WriteUsers();
    WriteDoor();
  }
  // Files by bare name in the door directory, or by full path.
  void Write(const std::string& name, const std::string& bytes);
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  void Remove(const std::string& name);
  std::string HostFile(const std::string& name) const { return hostDir + name; }

  // SLMAIL stand-in runs so far.
  int MailRuns() const;
  std::vector<std::string> MailArgs(int run) const;  // run counts from 1
  std::string MailText(int run) const;               // TEMP.TXT as SLMAIL saw it

 private:
  TempDir dir_;
  std::string oldCwd_;
  std::string oldPath_;
};

}  // namespace vl::test
