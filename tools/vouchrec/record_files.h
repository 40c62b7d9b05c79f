// The three records as files: found, read whole, checked against what the
// door needs, and written back; the door's failure numbers become messages.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/door_config.h"
#include "door/host/host_config.h"
#include "door/host/user_file.h"

namespace vl::rec {

// A directory stands for the file of `name` in it; names resolve case-blind
// as the door resolves them.
std::string FilePath(const std::string& arg, const char* name);

std::string ReadAll(const std::string& path);
// A new file; an existing one is replaced only with `force`.
void WriteNew(const std::string& path, std::span<const uint8_t> bytes, bool force);
void WriteAt(const std::string& path, int64_t offset, std::span<const uint8_t> bytes);

std::span<const uint8_t> Bytes(const std::string& s);

HostConfig LoadHost(const std::string& path);
std::array<uint8_t, DoorConfig::kSize> LoadDoor(const std::string& path);

struct UserFile {
  std::string bytes;
  int64_t length = 0;
  int16_t recordSize = 0;
  int64_t highest = 0;  // the highest number the door accepts
};
UserFile Inspect(const std::string& path);
// "the door accepts users 1 to N", or that it accepts none.
std::string Accepted(const UserFile& uf);

UserRecord LoadUser(const std::string& path, int64_t n);
void StoreUser(const std::string& path, int64_t n, const UserRecord& u);

}  // namespace vl::rec
