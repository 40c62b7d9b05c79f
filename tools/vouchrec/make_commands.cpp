// The commands that make sample files: a host record, an empty user file,
// a user added to it, the door's settings.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/records.h"
#include "door/host/user_file.h"
#include "tools/vouchrec/commands.h"
#include "tools/vouchrec/record_files.h"

namespace vl::rec {

namespace {

namespace fs = std::filesystem;

// The directory of a new CONFIG.SL2, as the door needs it in UserDir.
std::string WithSeparator(std::string dir) {
  if (!dir.ends_with('/') && !dir.ends_with('\\')) dir += '/';
  return dir;
}

}  // namespace

int NewHost(const Args& given) {
  NeedPositional(given, 1, 1, "new-host CONFIG.SL2 [--FIELD VALUE]...");
  Args a = given;
  std::string path = FilePath(a.positional[0], "CONFIG.SL2");
  HostConfig h;
  // A local ANSI caller with an hour left, user 1; USER.SL2 beside the file.
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  std::string dir =
      fs::absolute(parent.empty() ? fs::path(".") : parent, ec).lexically_normal().string();
  const std::map<std::string, std::string> defaults = {
      {"UserNumber", "1"},           {"AnsiFlag", "1"},
      {"SessionTimeLimit", "60"},    {"MinutesLeft", "60"},
      {"UpgradeExpiryDays", "365"},  {"UpgradeAccessLevel", "20"},
      {"UpgradeAccessLevel2", "10"}, {"UpgradeUlDlRatio", "5"},
      {"UpgradeTimeLimit", "90"},
  };
  for (const auto& [name, value] : defaults) Set(HostFields(), "host", h.bytes, name, value);
  bool userDirGiven = false;
  for (auto& [name, value] : a.options) {
    if (FindField(HostFields(), name) == FindField(HostFields(), "UserDir")) {
      value = WithSeparator(value);
      userDirGiven = true;
    }
  }
  if (!userDirGiven) {
    std::string userDir = WithSeparator(dir);
    if (userDir.size() > HostConfig::kUserDirWidth - 1)
      throw UsageError(userDir + " is too long for UserDir (45 characters); give --user-dir");
    Set(HostFields(), "host", h.bytes, "UserDir", userDir);
  }
  ApplyOptions(HostFields(), "host", h.bytes, a);
  WriteNew(path, h.bytes, a.force);
  std::cout << "wrote " << path << " (" << HostConfig::kSize << " bytes)\n";
  return 0;
}

int NewUsers(const Args& a) {
  NeedPositional(a, 1, 1, "new-users USER.SL2 [--record-size N]");
  int64_t size = 256;
  for (const auto& [name, value] : a.options) {
    auto n = ParseInteger(value, 1, INT16_MAX);
    if (!n) throw UsageError("--record-size: '" + value + "' is not in 1..32767");
    size = *n;
  }
  std::string path = FilePath(a.positional[0], "USER.SL2");
  // The header only: record 1 would begin where it ends.
  std::array<uint8_t, kUserRecordsAt> head{};
  PutI16(head, kRecordSizeAt, static_cast<int16_t>(size));
  WriteNew(path, head, a.force);
  std::cout << "wrote " << path << " (" << head.size() << " bytes, RecordSize " << size
            << ", no users)\n";
  return 0;
}

int AddUser(const Args& a) {
  NeedPositional(a, 2, 4, "add-user USER.SL2 NAME [ACCESS [ACCESS2]] [--FIELD VALUE]...");
  std::string path = FilePath(a.positional[0], "USER.SL2");
  UserFile uf = Inspect(path);
  if (uf.recordSize <= 0)
    throw FileError(path + ": RecordSize is " + std::to_string(uf.recordSize) +
                    "; the door could not find any record");

  // The new user follows the last record in use (a name of length 0 is free).
  int64_t last = 0;
  for (int64_t n = 1;; ++n) {
    int64_t off = UserRecordOffset(uf.recordSize, n);
    if (off + uf.recordSize > uf.length ||
        off + 1 + static_cast<int64_t>(UserRecord::kUserName) > uf.length)
      break;
    if (static_cast<uint8_t>(uf.bytes[static_cast<size_t>(off) + UserRecord::kUserName]) != 0)
      last = n;
  }
  int64_t n = last + 1;

  UserRecord u;
  Set(UserFields(), "user", u.bytes, "UserName", a.positional[1]);
  Set(UserFields(), "user", u.bytes, "AccessLevel",
      a.positional.size() > 2 ? a.positional[2] : "10");
  Set(UserFields(), "user", u.bytes, "AccessLevel2",
      a.positional.size() > 3 ? a.positional[3] : "0");
  Set(UserFields(), "user", u.bytes, "UlDlRatio", "1");
  Set(UserFields(), "user", u.bytes, "TimeLimit", "30");
  ApplyOptions(UserFields(), "user", u.bytes, a);

  // The door takes user n only when 257 bytes or more follow the record
  // (floor((L - 141) / 256) - 1 >= n): grow the file by whole free records.
  constexpr auto kHeader = static_cast<int64_t>(kUserFileHeader);
  constexpr auto kStride = static_cast<int64_t>(UserRecord::kSize);
  int64_t need =
      std::max<int64_t>(kHeader + kStride * (n + 1), UserRecordOffset(uf.recordSize, n + 1));
  int64_t target = uf.length;
  while (target < need) target += uf.recordSize;
  if (target > uf.length)
    WriteAt(path, uf.length, std::vector<uint8_t>(static_cast<size_t>(target - uf.length), 0));
  StoreUser(path, n, u);
  std::cout << "added user " << n << ": " << a.positional[1] << "\n";
  return 0;
}

int NewCfg(const Args& a) {
  NeedPositional(a, 1, 1, "new-cfg VOUCHLN.CFG [--FIELD VALUE]...");
  std::string path = FilePath(a.positional[0], kDoorConfigName);
  auto b = DoorConfig::Defaults().Encode();
  ApplyOptions(DoorFields(), "cfg", b, a);
  WriteNew(path, b, a.force);
  std::cout << "wrote " << path << " (" << DoorConfig::kSize << " bytes)\n";
  return 0;
}

}  // namespace vl::rec
