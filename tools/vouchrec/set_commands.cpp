// The commands that change fields of an existing record, and the field
// edits the make commands share.
#include <iostream>
#include <string>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "tools/vouchrec/commands.h"
#include "tools/vouchrec/record_files.h"

namespace vl::rec {

// Returns a reference into the table's own storage, so the table must outlive the result. An
// unknown name ends in a UsageError and never in a null.
const Field& Lookup(std::span<const Field> table, const std::string& name, const char* kind) {
  const Field* f = FindField(table, name);
  if (!f)
    throw UsageError("no " + std::string(kind) + " field '" + name + "' (vouchrec fields " + kind +
                     " lists them)");
  return *f;
}

// Edits only the bytes in memory; the caller writes them to disk. SetValue's error text gets the
// field name in front.
void Set(std::span<const Field> table, const char* kind, std::span<uint8_t> rec,
         const std::string& name, const std::string& value) {
  const Field& f = Lookup(table, name, kind);
  if (auto err = SetValue(f, rec, value)) throw UsageError(std::string(f.name) + ": " + *err);
}

// Options apply in the order given, so an error in a later one leaves the earlier ones already in
// rec.
void ApplyOptions(std::span<const Field> table, const char* kind, std::span<uint8_t> rec,
                  const Args& a) {
  for (const auto& [name, value] : a.options) Set(table, kind, rec, name, value);
}

namespace {

// What a set command tells once the record is written: a change that did
// not reach the file is never reported as made.
struct Report {
  std::string changes, warnings;
  void Print() const {
    std::cout << changes;
    std::cerr << warnings;
  }
};

// FIELD VALUE pairs from `first` on, applied to `rec`.
Report SetPairs(std::span<const Field> table, const char* kind, std::span<uint8_t> rec,
                const Args& a, size_t first) {
  // The size test comes first because the subtraction is unsigned and would wrap. With first = 2,
  // four positionals leave one pair; five leave three words and are refused.
  if (a.positional.size() <= first || (a.positional.size() - first) % 2 != 0)
    throw UsageError("give FIELD VALUE pairs");
  Report r;
  for (size_t i = first; i < a.positional.size(); i += 2) {
    const Field& f = Lookup(table, a.positional[i], kind);
    // Taken before Set, which overwrites the bytes this text is read from.
    std::string before = ShowValue(f, rec);
    Set(table, kind, rec, a.positional[i], a.positional[i + 1]);
    r.changes += std::string(f.name) + ": " + before + " -> " + ShowValue(f, rec) + "\n";
    if (f.kind == Kind::kHostString && f.name == "UserDir") {
      std::string dir = ShowValue(f, rec);
      // The shown text carries its quotes, so the endings tested include the closing one; an empty
      // UserDir shows as two quotes and gets no warning.
      if (!dir.ends_with("/\"") && !dir.ends_with("\\\"") && dir != "\"\"")
        r.warnings +=
            "vouchrec: warning: the door puts USER.SL2 right after UserDir; end it with '/'\n";
    }
  }
  return r;
}

}  // namespace

// Works on a loaded copy: a bad field or value throws out of SetPairs before WriteAt, and the file
// keeps its old bytes.
int SetHost(const Args& a) {
  if (a.positional.empty()) throw UsageError("usage: vouchrec set-host CONFIG.SL2 FIELD VALUE");
  std::string path = FilePath(a.positional[0], "CONFIG.SL2");
  HostConfig h = LoadHost(path);
  Report r = SetPairs(HostFields(), "host", h.bytes, a, 1);
  WriteAt(path, 0, h.bytes);
  r.Print();
  return 0;
}

int SetUser(const Args& a) {
  if (a.positional.size() < 2) throw UsageError("usage: vouchrec set-user USER.SL2 N FIELD VALUE");
  std::string path = FilePath(a.positional[0], "USER.SL2");
  int64_t n = ParseUserNumber(a.positional[1]);
  UserRecord u = LoadUser(path, n);
  // Pairs start at index 2, after the file and the user number.
  Report r = SetPairs(UserFields(), "user", u.bytes, a, 2);
  StoreUser(path, n, u);
  r.Print();
  return 0;
}

int SetCfg(const Args& a) {
  if (a.positional.empty()) throw UsageError("usage: vouchrec set-cfg VOUCHLN.CFG FIELD VALUE");
  std::string path = FilePath(a.positional[0], kDoorConfigName);
  auto b = LoadDoor(path);
  Report r = SetPairs(DoorFields(), "cfg", b, a, 1);
  // The report prints only after this returns, so a failed write that throws leaves nothing
  // claimed.
  WriteAt(path, 0, b);
  r.Print();
  return 0;
}

}  // namespace vl::rec
