#include "tests/support/host_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vl::test {

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

UserRecord HostFixture::MakeUser(const std::string& name, int16_t access, int16_t access2) {
  UserRecord u;
  for (size_t i = 0; i < u.bytes.size(); ++i) u.bytes[i] = static_cast<uint8_t>(0x40 + i % 50);
  StringToPascal(
      std::span<uint8_t>(u.bytes).subspan(UserRecord::kUserName, UserRecord::kUserNameWidth), name);
  AccountProfile p = u.Profile();
  p.accessLevel = access;
  p.accessLevel2 = access2;
  p.ulDlRatio = 1;
  p.timeLimit = 30;
  u.SetProfile(p);
  u.bytes[UserRecord::kExpiryYear] = 94;
  u.bytes[UserRecord::kExpiryMonth] = 6;
  u.bytes[UserRecord::kExpiryDay] = 1;
  return u;
}

HostFixture::HostFixture() {
  root = dir_.path() + "/";
  doorDir = root + "door/";
  hostDir = root + "bbs/";
  fs::create_directories(doorDir);
  fs::create_directories(hostDir);
  fs::create_directories(root + "bin");
  fs::create_directories(root + "mail");
  oldCwd_ = fs::current_path().string();
  fs::current_path(doorDir);

  // Host record: a remote ANSI caller at 2400 bit/s on COM1, user 2.
  for (size_t i = 0; i < host.bytes.size(); ++i) host.bytes[i] = static_cast<uint8_t>(i * 7 % 251);
  StringToPascal(
      std::span<uint8_t>(host.bytes).subspan(HostConfig::kUserDir, HostConfig::kUserDirWidth),
      hostDir);
  PutI32(host.bytes, HostConfig::kUserNumber, 2);
  host.bytes[HostConfig::kRemoteFlag] = 1;
  host.bytes[HostConfig::kRateCode] = 5;
  host.bytes[HostConfig::kAnsiFlag] = 1;
  host.SetSessionTimeLimit(45);
  host.bytes[HostConfig::kComPort] = 1;
  host.bytes[HostConfig::kHandshakeFlag] = 0;
  host.bytes[HostConfig::kLockedRateCode] = 0;
  host.bytes[HostConfig::kMinutesLeft] = 60;
  PutI16(host.bytes, HostConfig::kUpgradeExpiryDays, 30);
  AccountProfile up;
  up.profileBytes = {0xA1, 0xB2, 0xC3, 0xD4};
  up.accessLevel = 10;
  up.accessLevel2 = 5;
  up.ulDlRatio = 3;
  up.timeLimit = 60;
  up.profileExtra = 77;
  up.Encode(host.bytes, HostConfig::kUpgradeProfile);

  users = {MakeUser("SYSOP", 255, 255), MakeUser("JOHN DOE", 1, 0), MakeUser("Mary Smith", 2, 0)};

  for (const char* name : kScreens) {
    Write(std::string(name) + ".ANS", "\x1b[1;33m" + std::string(name) + " screen\x1b[0m\r\n");
    Write(std::string(name) + ".TXT", std::string(name) + " screen\r\n");
  }
  Write("BADNUM.SL2", "");
  Write("VERIFY.SL2", "");

  // The mail stand-in: arguments NUL-separated, then the mail text.
  std::string slmail = root + "bin/SLMAIL";
  Spit(slmail,
       "#!/bin/sh\n"
       "d='" +
           root +
           "mail'\n"
           "n=$(( $(ls \"$d\" | grep -c '\\.args$') + 1 ))\n"
           "printf '%s\\0' \"$@\" > \"$d/$n.args\"\n"
           "cat TEMP.TXT > \"$d/$n.txt\" 2>/dev/null\n"
           "exit 0\n");
  chmod(slmail.c_str(), 0755);
  const char* path = getenv("PATH");
  oldPath_ = path ? path : "";
  setenv("PATH", (root + "bin:" + oldPath_).c_str(), 1);
  WriteAll();
}

HostFixture::~HostFixture() {
  std::error_code ec;
  fs::current_path(oldCwd_, ec);
  setenv("PATH", oldPath_.c_str(), 1);
}

void HostFixture::WriteHost() {
  Spit(hostDir + "CONFIG.SL2", std::string(host.bytes.begin(), host.bytes.end()));
}

void HostFixture::WriteUsers() {
  std::string file(140, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(0x20 + i % 90);
  file[2] = static_cast<char>(static_cast<uint16_t>(recordSize) & 0xFF);
  file[3] = static_cast<char>(static_cast<uint16_t>(recordSize) >> 8);
  for (const UserRecord& u : users) {
    std::string rec(u.bytes.begin(), u.bytes.end());
    if (recordSize > 256) rec.resize(static_cast<size_t>(recordSize), '\0');
    file += rec;
  }
  // The range rule wants 257 bytes beyond the last record it accepts.
  file += std::string(257, '\0');
  Spit(hostDir + "USER.SL2", file);
}

void HostFixture::WriteDoor() {
  auto b = door.Encode();
  Spit(doorDir + "VOUCHLN.CFG", std::string(b.begin(), b.end()));
}

void HostFixture::Write(const std::string& name, const std::string& bytes) {
  Spit(name.find('/') == std::string::npos ? doorDir + name : name, bytes);
}

std::string HostFixture::Read(const std::string& name) const {
  return Slurp(name.find('/') == std::string::npos ? doorDir + name : name);
}

bool HostFixture::Exists(const std::string& name) const {
  return fs::exists(name.find('/') == std::string::npos ? doorDir + name : name);
}

void HostFixture::Remove(const std::string& name) {
  std::error_code ec;
  fs::remove(name.find('/') == std::string::npos ? doorDir + name : name, ec);
}

int HostFixture::MailRuns() const {
  int n = 0;
  for (const auto& e : fs::directory_iterator(root + "mail"))
    if (e.path().extension() == ".args") ++n;
  return n;
}

std::vector<std::string> HostFixture::MailArgs(int run) const {
  std::string raw = Slurp(root + "mail/" + std::to_string(run) + ".args");
  std::vector<std::string> args;
  std::string cur;
  for (char c : raw) {
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return args;
}

std::string HostFixture::MailText(int run) const {
  return Slurp(root + "mail/" + std::to_string(run) + ".txt");
}

}  // namespace vl::test
