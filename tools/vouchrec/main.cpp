// vouchrec: shows and edits the host records the door reads (CONFIG.SL2,
// USER.SL2) and its own VOUCHLN.CFG, and makes sample ones.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/records.h"
#include "door/host/user_file.h"
#include "platform/console/cp437.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "tools/vouchrec/fields.h"
#include "tools/vouchrec/mail_view.h"

namespace vl::rec {
namespace {

namespace fs = std::filesystem;

// Bad command line or value: exit 2. A file that cannot be used: exit 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr char kUsage[] =
    "Usage: vouchrec COMMAND ...\n"
    "\n"
    "Show the records the door uses:\n"
    "  show-host CONFIG.SL2               the host session record\n"
    "  show-user USER.SL2 N               user record N\n"
    "  list-users USER.SL2                every record, one line each\n"
    "  show-cfg VOUCHLN.CFG               the door's settings\n"
    "  show-mail FILE [--plain]           a mail with the host's colour codes\n"
    "  compare-host OLD NEW               two CONFIG.SL2 side by side\n"
    "  compare-user OLD NEW N             record N of two USER.SL2 side by side\n"
    "\n"
    "Make sample files (an existing file is kept unless --force is given):\n"
    "  new-host CONFIG.SL2 [--FIELD VALUE]...\n"
    "  new-users USER.SL2 [--record-size N]\n"
    "  add-user USER.SL2 NAME [ACCESS [ACCESS2]] [--FIELD VALUE]...\n"
    "  new-cfg VOUCHLN.CFG [--FIELD VALUE]...\n"
    "\n"
    "Change fields:\n"
    "  set-host CONFIG.SL2 FIELD VALUE [FIELD VALUE]...\n"
    "  set-user USER.SL2 N FIELD VALUE [FIELD VALUE]...\n"
    "  set-cfg VOUCHLN.CFG FIELD VALUE [FIELD VALUE]...\n"
    "\n"
    "  fields FILE-KIND                   the field names of host, user or cfg\n"
    "\n"
    "A directory in place of a file name means the file of that name in it.\n"
    "Field names are case-blind; dashes are ignored (--upgrade-time-limit).\n";

std::string Describe(int number) {
  return std::string(FailureText(number)) + " (door failure " + std::to_string(number) + ")";
}

// Runs a file step, turning the door's failure numbers into a message.
template <typename F>
auto OnFile(const std::string& path, F step) {
  try {
    return step();
  } catch (const Failure& e) {
    throw FileError(path + ": " + Describe(e.number()));
  }
}

// A directory stands for the file of `name` in it; names resolve case-blind
// as the door resolves them.
std::string FilePath(const std::string& arg, const char* name) {
  std::error_code ec;
  std::string path = arg;
  if (fs::is_directory(arg, ec)) path = (arg.ends_with('/') ? arg : arg + "/") + name;
  return ResolvePath(path);
}

std::string ReadAll(const std::string& path) {
  return OnFile(path, [&] { return ReadFileBytes(path); });
}

void WriteAll(const std::string& path, std::span<const uint8_t> bytes, bool force) {
  std::error_code ec;
  if (!force && fs::exists(path, ec))
    throw UsageError(path + " exists; give --force to replace it");
  OnFile(path, [&] {
    File f(path, OpenMode::kCreate);
    f.WriteAt(0, bytes);
    f.Close();
    return 0;
  });
}

void WriteAt(const std::string& path, int64_t offset, std::span<const uint8_t> bytes) {
  OnFile(path, [&] {
    File f(path, OpenMode::kReadWrite);
    f.WriteAt(offset, bytes);
    f.Close();
    return 0;
  });
}

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

int64_t ParseUserNumber(const std::string& text) {
  auto n = ParseInteger(text, INT32_MIN, INT32_MAX);
  if (!n) throw UsageError("'" + text + "' is not a user number");
  return *n;
}

// --- the command line --------------------------------------------------

struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // in order given
  bool force = false;
  bool plain = false;
};

Args Parse(const std::vector<std::string>& argv) {
  Args a;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& s = argv[i];
    if (s == "--force") {
      a.force = true;
    } else if (s == "--plain") {
      a.plain = true;
    } else if (s.starts_with("--") && s.size() > 2) {
      if (i + 1 >= argv.size()) throw UsageError(s + " needs a value");
      a.options.emplace_back(s.substr(2), argv[++i]);
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

void NeedPositional(const Args& a, size_t lo, size_t hi, const char* synopsis) {
  if (a.positional.size() < lo || a.positional.size() > hi)
    throw UsageError(std::string("usage: vouchrec ") + synopsis);
}

void NoOptions(const Args& a, const char* command) {
  if (!a.options.empty())
    throw UsageError(std::string(command) + " takes no --" + a.options.front().first);
}

const Field& Lookup(std::span<const Field> table, const std::string& name, const char* kind) {
  const Field* f = FindField(table, name);
  if (!f)
    throw UsageError("no " + std::string(kind) + " field '" + name + "' (vouchrec fields " + kind +
                     " lists them)");
  return *f;
}

void Set(std::span<const Field> table, const char* kind, std::span<uint8_t> rec,
         const std::string& name, const std::string& value) {
  const Field& f = Lookup(table, name, kind);
  if (auto err = SetValue(f, rec, value)) throw UsageError(std::string(f.name) + ": " + *err);
}

// --- tables ------------------------------------------------------------

struct Row {
  std::string offset, name, value, note;
};

struct Headings {
  std::string offset = "Offset", name = "Field", value = "Value", note = "Note";
};

void PrintRows(const std::vector<Row>& rows, const Headings& h = {}) {
  size_t offset = h.offset.size() + 1, name = h.name.size(), value = h.value.size();
  for (const Row& r : rows) {
    offset = std::max(offset, r.offset.size() + 1);
    name = std::max(name, r.name.size());
    value = std::max(value, r.value.size());
  }
  auto pad = [](std::string s, size_t w) {
    // Columns count characters; UTF-8 continuation bytes take none.
    size_t cols = 0;
    for (unsigned char c : s) cols += (c & 0xC0) != 0x80;
    if (cols < w) s.append(w - cols, ' ');
    return s;
  };
  std::cout << pad(h.offset, offset) << pad(h.name, name + 2) << pad(h.value, value + 2) << h.note
            << "\n";
  for (const Row& r : rows) {
    std::string line =
        pad(r.offset, offset) + pad(r.name, name + 2) + pad(r.value, value + 2) + r.note;
    line.erase(line.find_last_not_of(' ') + 1);
    std::cout << line << "\n";
  }
}

std::string Pad4(size_t offset) {
  std::string s = std::to_string(offset);
  return std::string(s.size() < 4 ? 4 - s.size() : 0, ' ') + s;
}

std::string Device(int port) {
  return "COM" + std::to_string(port) + " = /dev/ttyS" + std::to_string(port - 1);
}

std::string HostNote(const Field& f, const HostConfig& h) {
  std::string_view n = f.name;
  if (n == "RateCode") {
    int32_t speed = RateCodeSpeed(h.RateCode());
    return speed ? std::to_string(speed) + " bit/s" : "no speed";
  }
  if (n == "RemoteFlag") return h.RemoteFlag() == 0 ? "local: no port speed" : "remote";
  if (n == "AnsiFlag") return h.AnsiFlag() ? "ANSI caller" : "plain-text caller";
  if (n == "ComPort") return h.ComPort() == 0 ? "no port: local session" : Device(h.ComPort());
  if (n == "HandshakeFlag") return h.HandshakeFlag() == 1 ? "RTS/CTS (handshake 2)" : "none";
  if (n == "LockedRateCode") {
    int32_t locked = LockedSpeed(h.LockedRateCode());
    return locked ? "locked at " + std::to_string(locked) : "follows RateCode";
  }
  if (n == "MinutesLeft") return std::to_string(h.MinutesLeft() * 60) + " seconds";
  if (n == "UpgradeExpiryDays") {
    int16_t d = h.UpgradeExpiryDays();
    return d == 0  ? "upgraded account never expires"
           : d < 0 ? "expiry date kept"
                   : "expires " + std::to_string(d) + " days on";
  }
  if (n == "UpgradeUlDlRatio") return "1:" + std::to_string(h.UpgradeProfile().ulDlRatio);
  return std::string(f.meaning);
}

std::string ExpiryText(const UserRecord& u) {
  uint8_t y = u.bytes[UserRecord::kExpiryYear], m = u.bytes[UserRecord::kExpiryMonth],
          d = u.bytes[UserRecord::kExpiryDay];
  if (y == 0 && m == 0 && d == 0) return "none";
  return std::to_string(m) + "/" + std::to_string(d) + "/" + (y < 10 ? "0" : "") +
         std::to_string(y);
}

std::vector<Row> HostRows(const HostConfig& h) {
  std::vector<Row> rows;
  for (const Field& f : HostFields())
    rows.push_back({Pad4(f.offset), std::string(f.name), ShowValue(f, h.bytes), HostNote(f, h)});
  int32_t speed = PortSpeed(h);
  bool local = h.ComPort() == 0 || speed == 0;
  rows.push_back({"", "PortSpeed", std::to_string(speed), speed == 0 ? "none" : "bit/s"});
  rows.push_back({"", "Session", local ? "LOCAL" : "remote",
                  local ? "no serial port is opened"
                        : Device(h.ComPort()) + " at " + std::to_string(speed) +
                              (h.HandshakeFlag() == 1 ? ", RTS/CTS" : "")});
  rows.push_back({"", "UserFile", "\"" + h.UserDir() + "USER.SL2\"", "UserDir and USER.SL2"});
  return rows;
}

std::vector<Row> UserRows(const UserRecord& u) {
  std::vector<Row> rows;
  for (const Field& f : UserFields())
    rows.push_back(
        {Pad4(f.offset), std::string(f.name), ShowValue(f, u.bytes), std::string(f.meaning)});
  AccountProfile p = u.Profile();
  rows.push_back({"", "Expiry", ExpiryText(u), "month/day/year"});
  rows.push_back({"", "Security",
                  std::to_string(p.accessLevel) + "/" + std::to_string(p.accessLevel2),
                  "as the summary shows it"});
  rows.push_back({"", "Ratio", "1:" + std::to_string(p.ulDlRatio), "as the summary shows it"});
  return rows;
}

// --- files -------------------------------------------------------------

HostConfig LoadHost(const std::string& path) {
  std::string bytes = ReadAll(path);
  if (bytes.size() < HostConfig::kSize)
    throw FileError(path + ": " + std::to_string(bytes.size()) + " bytes; the door needs " +
                    std::to_string(HostConfig::kSize) + " and would stop with failure 62");
  HostConfig h;
  std::copy_n(bytes.begin(), HostConfig::kSize, h.bytes.begin());
  return h;
}

std::array<uint8_t, DoorConfig::kSize> LoadDoor(const std::string& path) {
  std::string bytes = ReadAll(path);
  if (bytes.size() < DoorConfig::kSize)
    throw FileError(path + ": " + std::to_string(bytes.size()) +
                    " bytes; the door needs 79 and would say the configuration was not run");
  std::array<uint8_t, DoorConfig::kSize> b{};
  std::copy_n(bytes.begin(), DoorConfig::kSize, b.begin());
  return b;
}

struct UserFile {
  int64_t length = 0;
  int16_t recordSize = 0;
  int64_t highest = 0;  // the highest number the door accepts
};

UserFile Inspect(const std::string& path) {
  std::string bytes = ReadAll(path);
  UserFile uf;
  uf.length = static_cast<int64_t>(bytes.size());
  if (bytes.size() >= 4) uf.recordSize = GetI16(Bytes(bytes), 2);
  uf.highest = HighestUserNumber(uf.length);
  return uf;
}

std::string Accepted(const UserFile& uf) {
  return uf.highest < 1 ? "the door accepts no user number"
                        : "the door accepts users 1 to " + std::to_string(uf.highest);
}

UserRecord LoadUser(const std::string& path, int64_t n) {
  UserFile uf = Inspect(path);
  UserRecord u;
  bool ok = OnFile(path, [&] { return ReadUserRecord(path, n, u); });
  if (!ok)
    throw FileError(path + ": user " + std::to_string(n) + " is out of range; " + Accepted(uf) +
                    " (" + std::to_string(uf.length) + " bytes)");
  return u;
}

void StoreUser(const std::string& path, int64_t n, const UserRecord& u) {
  bool ok = OnFile(path, [&] { return WriteUserRecord(path, n, u); });
  if (!ok) throw FileError(path + ": user " + std::to_string(n) + " is out of range");
}

// --- commands ----------------------------------------------------------

int ShowHost(const Args& a) {
  NeedPositional(a, 1, 1, "show-host CONFIG.SL2");
  NoOptions(a, "show-host");
  std::string path = FilePath(a.positional[0], "CONFIG.SL2");
  HostConfig h = LoadHost(path);
  std::cout << "CONFIG.SL2 " << path << "\n";
  PrintRows(HostRows(h));
  return 0;
}

int ShowUser(const Args& a) {
  NeedPositional(a, 2, 2, "show-user USER.SL2 N");
  NoOptions(a, "show-user");
  std::string path = FilePath(a.positional[0], "USER.SL2");
  int64_t n = ParseUserNumber(a.positional[1]);
  UserRecord u = LoadUser(path, n);
  UserFile uf = Inspect(path);
  std::cout << "USER.SL2 " << path << ", user " << n << " at offset "
            << UserRecordOffset(uf.recordSize, n) << " (RecordSize " << uf.recordSize << ")\n";
  PrintRows(UserRows(u));
  return 0;
}

int ListUsers(const Args& a) {
  NeedPositional(a, 1, 1, "list-users USER.SL2");
  NoOptions(a, "list-users");
  std::string path = FilePath(a.positional[0], "USER.SL2");
  std::string bytes = ReadAll(path);
  UserFile uf = Inspect(path);
  std::cout << "USER.SL2 " << path << ": " << uf.length << " bytes, RecordSize " << uf.recordSize
            << "; " << Accepted(uf) << "\n";
  if (uf.recordSize <= 0) return 0;
  std::cout << "   N  UserName                   Access      Time  Ratio  Expiry\n";
  for (int64_t n = 1;; ++n) {
    int64_t off = UserRecordOffset(uf.recordSize, n);
    if (off < 140 || off + static_cast<int64_t>(UserRecord::kSize) > uf.length) break;
    UserRecord u;
    std::copy_n(bytes.begin() + off, UserRecord::kSize, u.bytes.begin());
    if (u.bytes[UserRecord::kUserName] == 0) continue;  // a free record
    AccountProfile p = u.Profile();
    std::string access = std::to_string(p.accessLevel) + "/" + std::to_string(p.accessLevel2);
    std::string ratio = "1:" + std::to_string(p.ulDlRatio);
    char line[128];
    std::snprintf(line, sizeof line, "%4lld  ", static_cast<long long>(n));
    // The name is UTF-8 on screen: pad it by characters, not bytes.
    std::string name = Cp437ToUtf8(u.UserName());
    size_t cols = u.UserName().size();
    std::string out = line + name + std::string(cols < 25 ? 25 - cols : 0, ' ');
    std::snprintf(line, sizeof line, "  %-9s  %5d  %-5s  %s", access.c_str(), p.timeLimit,
                  ratio.c_str(), ExpiryText(u).c_str());
    out += line;
    if (n > uf.highest) out += "  (the door refuses it: file too short)";
    std::cout << out << "\n";
  }
  return 0;
}

int ShowCfg(const Args& a) {
  NeedPositional(a, 1, 1, "show-cfg VOUCHLN.CFG");
  NoOptions(a, "show-cfg");
  std::string path = FilePath(a.positional[0], kDoorConfigName);
  auto b = LoadDoor(path);
  std::cout << "VOUCHLN.CFG " << path << "\n";
  std::vector<Row> rows;
  for (const Field& f : DoorFields())
    rows.push_back({Pad4(f.offset), std::string(f.name), ShowValue(f, b), std::string(f.meaning)});
  PrintRows(rows);
  return 0;
}

int ShowMail(const Args& a) {
  NeedPositional(a, 1, 1, "show-mail FILE [--plain]");
  NoOptions(a, "show-mail");
  std::string path = ResolvePath(a.positional[0]);
  std::cout << RenderMail(ReadAll(path), !a.plain);
  return 0;
}

// Before and after of each field; bytes outside the fields are counted, so
// a carried byte that changed does not go unseen.
void Compare(std::span<const Field> table, std::span<const uint8_t> oldRec,
             std::span<const uint8_t> newRec) {
  std::vector<bool> covered(oldRec.size(), false);
  std::vector<Row> rows;
  for (const Field& f : table) {
    for (size_t i = 0; i < f.width; ++i) covered[f.offset + i] = true;
    std::string before = ShowValue(f, oldRec), after = ShowValue(f, newRec);
    rows.push_back(
        {(before == after ? "  " : "* ") + Pad4(f.offset), std::string(f.name), before, after});
  }
  PrintRows(rows, {"  Offset", "Field", "Before", "After"});
  int other = 0;
  for (size_t i = 0; i < oldRec.size(); ++i) other += !covered[i] && oldRec[i] != newRec[i];
  std::cout << "(* changed; " << other << " other bytes changed)\n";
}

int CompareHost(const Args& a) {
  NeedPositional(a, 2, 2, "compare-host OLD NEW");
  NoOptions(a, "compare-host");
  HostConfig before = LoadHost(FilePath(a.positional[0], "CONFIG.SL2"));
  HostConfig after = LoadHost(FilePath(a.positional[1], "CONFIG.SL2"));
  Compare(HostFields(), before.bytes, after.bytes);
  return 0;
}

int CompareUser(const Args& a) {
  NeedPositional(a, 3, 3, "compare-user OLD NEW N");
  NoOptions(a, "compare-user");
  int64_t n = ParseUserNumber(a.positional[2]);
  UserRecord before = LoadUser(FilePath(a.positional[0], "USER.SL2"), n);
  UserRecord after = LoadUser(FilePath(a.positional[1], "USER.SL2"), n);
  Compare(UserFields(), before.bytes, after.bytes);
  std::cout << "Expiry: " << ExpiryText(before);
  if (ExpiryText(before) != ExpiryText(after)) std::cout << " -> " << ExpiryText(after);
  std::cout << "\n";
  return 0;
}

void ApplyOptions(std::span<const Field> table, const char* kind, std::span<uint8_t> rec,
                  const Args& a) {
  for (const auto& [name, value] : a.options) Set(table, kind, rec, name, value);
}

// The directory of a new CONFIG.SL2, as the door needs it in UserDir.
std::string WithSeparator(std::string dir) {
  if (!dir.ends_with('/') && !dir.ends_with('\\')) dir += '/';
  return dir;
}

int NewHost(Args a) {
  NeedPositional(a, 1, 1, "new-host CONFIG.SL2 [--FIELD VALUE]...");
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
  WriteAll(path, h.bytes, a.force);
  std::cout << "wrote " << path << " (" << HostConfig::kSize << " bytes)\n";
  return 0;
}

int NewUsers(const Args& a) {
  NeedPositional(a, 1, 1, "new-users USER.SL2 [--record-size N]");
  int64_t size = 256;
  for (const auto& [name, value] : a.options) {
    if (name != "record-size" && name != "RecordSize")
      throw UsageError("new-users takes only --record-size");
    auto n = ParseInteger(value, 1, INT16_MAX);
    if (!n) throw UsageError("--record-size: '" + value + "' is not in 1..32767");
    size = *n;
  }
  std::string path = FilePath(a.positional[0], "USER.SL2");
  // The header only; records 1... begin at offset 140.
  std::array<uint8_t, 140> head{};
  PutI16(head, 2, static_cast<int16_t>(size));
  WriteAll(path, head, a.force);
  std::cout << "wrote " << path << " (140 bytes, RecordSize " << size << ", no users)\n";
  return 0;
}

int AddUser(const Args& a) {
  NeedPositional(a, 2, 4, "add-user USER.SL2 NAME [ACCESS [ACCESS2]] [--FIELD VALUE]...");
  std::string path = FilePath(a.positional[0], "USER.SL2");
  UserFile uf = Inspect(path);
  if (uf.recordSize <= 0)
    throw FileError(path + ": RecordSize is " + std::to_string(uf.recordSize) +
                    "; the door could not find any record");
  std::string bytes = ReadAll(path);

  // The new user follows the last record in use (a name of length 0 is free).
  int64_t last = 0;
  for (int64_t n = 1;; ++n) {
    int64_t off = UserRecordOffset(uf.recordSize, n);
    if (off + uf.recordSize > uf.length ||
        off + 1 + static_cast<int64_t>(UserRecord::kUserName) > uf.length)
      break;
    if (static_cast<uint8_t>(bytes[static_cast<size_t>(off) + UserRecord::kUserName]) != 0)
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
  int64_t need = std::max<int64_t>(141 + 256 * (n + 1), UserRecordOffset(uf.recordSize, n + 1));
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
  WriteAll(path, b, a.force);
  std::cout << "wrote " << path << " (" << DoorConfig::kSize << " bytes)\n";
  return 0;
}

// FIELD VALUE pairs from `first` on; prints each change.
void SetPairs(std::span<const Field> table, const char* kind, std::span<uint8_t> rec, const Args& a,
              size_t first) {
  if (a.positional.size() <= first || (a.positional.size() - first) % 2 != 0)
    throw UsageError("give FIELD VALUE pairs");
  for (size_t i = first; i < a.positional.size(); i += 2) {
    const Field& f = Lookup(table, a.positional[i], kind);
    std::string before = ShowValue(f, rec);
    Set(table, kind, rec, a.positional[i], a.positional[i + 1]);
    std::cout << f.name << ": " << before << " -> " << ShowValue(f, rec) << "\n";
    if (f.kind == Kind::kHostString && f.name == "UserDir") {
      std::string dir = ShowValue(f, rec);
      if (!dir.ends_with("/\"") && !dir.ends_with("\\\"") && dir != "\"\"")
        std::cerr << "vouchrec: warning: the door puts USER.SL2 right after UserDir; end it "
                     "with '/'\n";
    }
  }
}

int SetHost(const Args& a) {
  NoOptions(a, "set-host");
  if (a.positional.empty()) throw UsageError("usage: vouchrec set-host CONFIG.SL2 FIELD VALUE");
  std::string path = FilePath(a.positional[0], "CONFIG.SL2");
  HostConfig h = LoadHost(path);
  SetPairs(HostFields(), "host", h.bytes, a, 1);
  WriteAt(path, 0, h.bytes);
  return 0;
}

int SetUser(const Args& a) {
  NoOptions(a, "set-user");
  if (a.positional.size() < 2) throw UsageError("usage: vouchrec set-user USER.SL2 N FIELD VALUE");
  std::string path = FilePath(a.positional[0], "USER.SL2");
  int64_t n = ParseUserNumber(a.positional[1]);
  UserRecord u = LoadUser(path, n);
  SetPairs(UserFields(), "user", u.bytes, a, 2);
  StoreUser(path, n, u);
  return 0;
}

int SetCfg(const Args& a) {
  NoOptions(a, "set-cfg");
  if (a.positional.empty()) throw UsageError("usage: vouchrec set-cfg VOUCHLN.CFG FIELD VALUE");
  std::string path = FilePath(a.positional[0], kDoorConfigName);
  auto b = LoadDoor(path);
  SetPairs(DoorFields(), "cfg", b, a, 1);
  WriteAt(path, 0, b);
  return 0;
}

int Fields(const Args& a) {
  NeedPositional(a, 1, 1, "fields host|user|cfg");
  const std::string& kind = a.positional[0];
  std::span<const Field> table = kind == "host"   ? HostFields()
                                 : kind == "user" ? UserFields()
                                 : kind == "cfg"  ? DoorFields()
                                                  : std::span<const Field>();
  if (table.empty()) throw UsageError("fields: say host, user or cfg");
  static constexpr const char* kKinds[] = {"byte",      "int16", "int32", "host string",
                                           "hex bytes", "text",  "choice"};
  std::vector<Row> rows;
  for (const Field& f : table)
    rows.push_back({Pad4(f.offset), std::string(f.name),
                    std::string(kKinds[static_cast<int>(f.kind)]) + " " + std::to_string(f.width),
                    f.choices.empty() ? std::string(f.meaning) : std::string(f.choices)});
  PrintRows(rows);
  return 0;
}

int Run(const std::vector<std::string>& argv) {
  using Command = std::function<int(const Args&)>;
  const std::map<std::string, Command> commands = {
      {"show-host", ShowHost},       {"show-user", ShowUser}, {"list-users", ListUsers},
      {"show-cfg", ShowCfg},         {"show-mail", ShowMail}, {"compare-host", CompareHost},
      {"compare-user", CompareUser}, {"new-host", NewHost},   {"new-users", NewUsers},
      {"add-user", AddUser},         {"new-cfg", NewCfg},     {"set-host", SetHost},
      {"set-user", SetUser},         {"set-cfg", SetCfg},     {"fields", Fields},
  };
  if (argv.empty() || argv[0] == "help" || argv[0] == "--help" || argv[0] == "-h") {
    (argv.empty() ? std::cerr : std::cout) << kUsage;
    return argv.empty() ? 2 : 0;
  }
  auto it = commands.find(argv[0]);
  if (it == commands.end()) throw UsageError("unknown command '" + argv[0] + "' (try --help)");
  return it->second(Parse(std::vector<std::string>(argv.begin() + 1, argv.end())));
}

}  // namespace
}  // namespace vl::rec

int main(int argc, char** argv) {
  try {
    return vl::rec::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const vl::rec::UsageError& e) {
    std::cerr << "vouchrec: " << e.what() << "\n";
    return 2;
  } catch (const vl::rec::FileError& e) {
    std::cerr << "vouchrec: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "vouchrec: " << e.what() << "\n";
    return 1;
  }
}
