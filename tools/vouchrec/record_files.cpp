#include "tools/vouchrec/record_files.h"

#include <algorithm>
#include <filesystem>

#include "door/host/records.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "tools/vouchrec/args.h"

namespace vl::rec {

namespace {

namespace fs = std::filesystem;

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

constexpr auto kUserHeader = static_cast<size_t>(kUserRecordsAt);

// A file of a size the record cannot have is some other file: showing or
// changing it as this record would read or write the wrong bytes.
std::string NotThe(const std::string& path, size_t size, const char* record, const char* shape) {
  return path + ": " + std::to_string(size) + " bytes cannot be " + record + " (" + shape + ")";
}

}  // namespace

std::string FilePath(const std::string& arg, const char* name) {
  std::error_code ec;
  std::string path = arg;
  if (fs::is_directory(arg, ec)) path = (arg.ends_with('/') ? arg : arg + "/") + name;
  return ResolvePath(path);
}

std::string ReadAll(const std::string& path) {
  return OnFile(path, [&] { return ReadFileBytes(path); });
}

void WriteNew(const std::string& path, std::span<const uint8_t> bytes, bool force) {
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

HostConfig LoadHost(const std::string& path) {
  std::string bytes = ReadAll(path);
  if (bytes.size() < HostConfig::kSize)
    throw FileError(path + ": " + std::to_string(bytes.size()) + " bytes; the door needs " +
                    std::to_string(HostConfig::kSize) + " and would stop with failure 62");
  if (bytes.size() > HostConfig::kSize)
    throw FileError(NotThe(path, bytes.size(), "CONFIG.SL2", "1250 bytes"));
  HostConfig h;
  std::copy_n(bytes.begin(), HostConfig::kSize, h.bytes.begin());
  return h;
}

std::array<uint8_t, DoorConfig::kSize> LoadDoor(const std::string& path) {
  std::string bytes = ReadAll(path);
  if (bytes.size() < DoorConfig::kSize)
    throw FileError(path + ": " + std::to_string(bytes.size()) +
                    " bytes; the door needs 79 and would say the configuration was not run");
  if (bytes.size() > DoorConfig::kSize)
    throw FileError(NotThe(path, bytes.size(), "VOUCHLN.CFG", "79 bytes"));
  std::array<uint8_t, DoorConfig::kSize> b{};
  std::copy_n(bytes.begin(), DoorConfig::kSize, b.begin());
  return b;
}

UserFile Inspect(const std::string& path) {
  UserFile uf;
  uf.bytes = ReadAll(path);
  uf.length = static_cast<int64_t>(uf.bytes.size());
  if (uf.bytes.size() < kUserHeader)
    throw FileError(
        NotThe(path, uf.bytes.size(), "USER.SL2", "a 140-byte header, then the records"));
  if (uf.bytes.size() >= kRecordSizeAt + 2) uf.recordSize = GetI16(Bytes(uf.bytes), kRecordSizeAt);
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

}  // namespace vl::rec
