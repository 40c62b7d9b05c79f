// The commands that only read: the records as tables, two records side by
// side, a filed mail, the field lists.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "platform/console/cp437.h"
#include "platform/files.h"
#include "tools/vouchrec/commands.h"
#include "tools/vouchrec/mail_view.h"
#include "tools/vouchrec/record_files.h"
#include "tools/vouchrec/table.h"

namespace vl::rec {

namespace {

// Linux serial devices count from 0 and COM ports from 1, so port 1 gives COM1 = /dev/ttyS0.
std::string Device(int port) {
  return "COM" + std::to_string(port) + " = /dev/ttyS" + std::to_string(port - 1);
}

// Picks the note by field name and computes it from the whole record, since some notes need a
// decoded value. A field with no case here falls through to its table meaning, so a renamed field
// silently loses its special note.
std::string HostNote(const Field& f, const HostConfig& h) {
  std::string_view n = f.name;
  if (n == "RateCode") {
    int32_t speed = RateCodeSpeed(h.RateCode());
    return speed ? std::to_string(speed) + " bit/s" : "no speed";
  }
  if (n == "RemoteFlag") return h.RemoteFlag() == 0 ? "local: no port speed" : "remote";
  if (n == "AnsiFlag") return h.AnsiFlag() ? "ANSI caller" : "plain-text caller";
  // Zero is caught before Device, which would otherwise name /dev/ttyS-1.
  if (n == "ComPort") return h.ComPort() == 0 ? "no port: local session" : Device(h.ComPort());
  // Only the exact value 1 counts as RTS/CTS; the Session row in HostRows makes the same test.
  if (n == "HandshakeFlag") return h.HandshakeFlag() == 1 ? "RTS/CTS (handshake 2)" : "none";
  if (n == "LockedRateCode") {
    int32_t locked = LockedSpeed(h.LockedRateCode());
    return locked ? "locked at " + std::to_string(locked) : "follows RateCode";
  }
  if (n == "MinutesLeft") return std::to_string(h.MinutesLeft() * 60) + " seconds";
  if (n == "UpgradeExpiryDays") {
    int16_t d = h.UpgradeExpiryDays();
    // The sign selects the meaning: 0 is no expiry, -1 keeps the date, 30 reads "expires 30 days
    // on".
    return d == 0  ? "upgraded account never expires"
           : d < 0 ? "expiry date kept"
                   : "expires " + std::to_string(d) + " days on";
  }
  if (n == "UpgradeUlDlRatio") return "1:" + std::to_string(h.UpgradeProfile().ulDlRatio);
  return std::string(f.meaning);
}

std::string ExpiryOf(const UserRecord& u) {
  const ExpiryDate e = u.Expiry();
  return e.none() ? "none" : ExpiryText(e);
}

// Stored fields come first in table order, then rows worked out from several fields. Those have a
// blank offset because no single place in the record holds them.
std::vector<Row> HostRows(const HostConfig& h) {
  std::vector<Row> rows;
  for (const Field& f : HostFields())
    rows.push_back({Pad4(f.offset), std::string(f.name), ShowValue(f, h.bytes), HostNote(f, h)});
  int32_t speed = PortSpeed(h);
  // Either zero is enough: ComPort 2 with a port speed of 0 still shows as LOCAL.
  bool local = h.ComPort() == 0 || speed == 0;
  rows.push_back({"", "PortSpeed", std::to_string(speed), speed == 0 ? "none" : "bit/s"});
  rows.push_back({"", "Session", local ? "LOCAL" : "remote",
                  local ? "no serial port is opened"
                        : Device(h.ComPort()) + " at " + std::to_string(speed) +
                              (h.HandshakeFlag() == 1 ? ", RTS/CTS" : "")});
  // Plain joining with no separator added, so a UserDir of C:\BBS shows as C:\BBSUSER.SL2.
  rows.push_back({"", "UserFile", "\"" + h.UserDir() + "USER.SL2\"", "UserDir and USER.SL2"});
  return rows;
}

std::vector<Row> UserRows(const UserRecord& u) {
  std::vector<Row> rows;
  for (const Field& f : UserFields())
    rows.push_back(
        {Pad4(f.offset), std::string(f.name), ShowValue(f, u.bytes), std::string(f.meaning)});
  AccountProfile p = u.Profile();
  rows.push_back({"", "Expiry", ExpiryOf(u), "month/day/year"});
  rows.push_back({"", "Security",
                  std::to_string(p.accessLevel) + "/" + std::to_string(p.accessLevel2),
                  "as the summary shows it"});
  rows.push_back({"", "Ratio", "1:" + std::to_string(p.ulDlRatio), "as the summary shows it"});
  return rows;
}

// Before and after of each field; bytes outside the fields are counted, so
// a carried byte that changed does not go unseen.
void Compare(std::span<const Field> table, std::span<const uint8_t> oldRec,
             std::span<const uint8_t> newRec) {
  // One flag per byte of the old record. Each field must lie inside it, and newRec must be at
  // least as long, since both are indexed by the old size.
  std::vector<bool> covered(oldRec.size(), false);
  std::vector<Row> rows;
  for (const Field& f : table) {
    for (size_t i = 0; i < f.width; ++i) covered[f.offset + i] = true;
    // The star depends on the displayed text of the two values, not on their raw bytes.
    std::string before = ShowValue(f, oldRec), after = ShowValue(f, newRec);
    rows.push_back(
        {(before == after ? "  " : "* ") + Pad4(f.offset), std::string(f.name), before, after});
  }
  PrintRows(rows, {"  Offset", "Field", "Before", "After"});
  int other = 0;
  // Each true test adds 1, so this counts differing bytes that no field in the table covers.
  for (size_t i = 0; i < oldRec.size(); ++i) other += !covered[i] && oldRec[i] != newRec[i];
  std::cout << "(* changed; " << other << " other bytes changed)\n";
}

}  // namespace

int ShowHost(const Args& a) {
  NeedPositional(a, 1, 1, "show-host CONFIG.SL2");
  std::string path = FilePath(a.positional[0], "CONFIG.SL2");
  HostConfig h = LoadHost(path);
  std::cout << "CONFIG.SL2 " << path << "\n";
  PrintRows(HostRows(h));
  return 0;
}

int ShowUser(const Args& a) {
  NeedPositional(a, 2, 2, "show-user USER.SL2 N");
  std::string path = FilePath(a.positional[0], "USER.SL2");
  int64_t n = ParseUserNumber(a.positional[1]);
  UserRecord u = LoadUser(path, n);
  // LoadUser yields just the record; the file's RecordSize, needed for the offset in the heading,
  // comes from Inspect.
  UserFile uf = Inspect(path);
  std::cout << "USER.SL2 " << path << ", user " << n << " at offset "
            << UserRecordOffset(uf.recordSize, n) << " (RecordSize " << uf.recordSize << ")\n";
  PrintRows(UserRows(u));
  return 0;
}

// Walks the records by number straight from the bytes Inspect read, so it can also list records
// beyond the highest number the door accepts.
int ListUsers(const Args& a) {
  NeedPositional(a, 1, 1, "list-users USER.SL2");
  std::string path = FilePath(a.positional[0], "USER.SL2");
  UserFile uf = Inspect(path);
  std::cout << "USER.SL2 " << path << ": " << uf.length << " bytes, RecordSize " << uf.recordSize
            << "; " << Accepted(uf) << "\n";
  // Without a positive record size there are no offsets to step through, so the summary line is
  // the whole output.
  if (uf.recordSize <= 0) return 0;
  std::cout << "   N  UserName                   Access      Time  Ratio  Expiry\n";
  // The loop has no bound of its own; it ends at the first record that does not fit in the file.
  for (int64_t n = 1;; ++n) {
    int64_t off = UserRecordOffset(uf.recordSize, n);
    // Must precede the copy below, which reads a full record from this offset unchecked.
    if (!UserRecordFits(off, uf.length)) break;
    UserRecord u;
    std::copy_n(uf.bytes.begin() + off, UserRecord::kSize, u.bytes.begin());
    // A zero first byte of the name marks the record as free. Skipping it still advances n, so the
    // numbers printed stay true record numbers and may have gaps.
    if (u.bytes[UserRecord::kUserName] == 0) continue;  // a free record
    AccountProfile p = u.Profile();
    std::string access = std::to_string(p.accessLevel) + "/" + std::to_string(p.accessLevel2);
    std::string ratio = "1:" + std::to_string(p.ulDlRatio);
    char line[128];
    std::snprintf(line, sizeof line, "%4lld  ", static_cast<long long>(n));
    // The name is UTF-8 on screen: pad it by characters, not bytes.
    std::string name = Cp437ToUtf8(u.UserName());
    // CP437 uses one byte per character, so the raw name's size is its width on screen. A 10-byte
    // name gets 15 blanks; the test for 25 keeps the unsigned subtraction from wrapping on longer
    // ones.
    size_t cols = u.UserName().size();
    std::string out = line + name + std::string(cols < 25 ? 25 - cols : 0, ' ');
    // The buffer can be reused here because out already holds a copy of the number.
    std::snprintf(line, sizeof line, "  %-9s  %5d  %-5s  %s", access.c_str(), p.timeLimit,
                  ratio.c_str(), ExpiryOf(u).c_str());
    out += line;
    if (n > uf.highest) out += "  (the door refuses it: file too short)";
    std::cout << out << "\n";
  }
  return 0;
}

int ShowCfg(const Args& a) {
  NeedPositional(a, 1, 1, "show-cfg VOUCHLN.CFG");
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
  // A mail has no fixed file name to look for in a directory, so the path is resolved directly and
  // not through FilePath.
  std::string path = ResolvePath(a.positional[0]);
  std::cout << RenderMail(ReadAll(path), !a.plain);
  return 0;
}

// Either argument may be a directory, as FilePath is applied to each on its own.
int CompareHost(const Args& a) {
  NeedPositional(a, 2, 2, "compare-host OLD NEW");
  HostConfig before = LoadHost(FilePath(a.positional[0], "CONFIG.SL2"));
  HostConfig after = LoadHost(FilePath(a.positional[1], "CONFIG.SL2"));
  Compare(HostFields(), before.bytes, after.bytes);
  return 0;
}

// The same user number is read from both files, so a user who moved to another number is compared
// with whoever holds it now.
int CompareUser(const Args& a) {
  NeedPositional(a, 3, 3, "compare-user OLD NEW N");
  int64_t n = ParseUserNumber(a.positional[2]);
  UserRecord before = LoadUser(FilePath(a.positional[0], "USER.SL2"), n);
  UserRecord after = LoadUser(FilePath(a.positional[1], "USER.SL2"), n);
  Compare(UserFields(), before.bytes, after.bytes);
  // Expiry is derived from the record and has no row in the field table, so it is printed apart;
  // the arrow appears only when the two texts differ.
  std::cout << "Expiry: " << ExpiryOf(before);
  if (ExpiryOf(before) != ExpiryOf(after)) std::cout << " -> " << ExpiryOf(after);
  std::cout << "\n";
  return 0;
}

int Fields(const Args& a) {
  NeedPositional(a, 1, 1, "fields host|user|cfg");
  const std::string& kind = a.positional[0];
  // An unknown word yields an empty span, which the next test turns into a usage error.
  std::span<const Field> table = kind == "host"   ? HostFields()
                                 : kind == "user" ? UserFields()
                                 : kind == "cfg"  ? DoorFields()
                                                  : std::span<const Field>();
  if (table.empty()) throw UsageError("fields: say host, user or cfg");
  // Indexed by the numeric value of Kind, so the order must follow that enum; a new kind needs its
  // entry here too.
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

}  // namespace vl::rec
