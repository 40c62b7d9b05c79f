// The keys of the settings file, one row each. A new key is a new row here
// (and a paragraph in man/vouchline.conf.5 and share/vouchline/vouchline.conf).
#include <array>

#include "platform/limit_setting.h"
#include "platform/serial/server_address.h"
#include "platform/settings.h"

namespace vl {

namespace {

bool HasControl(std::string_view value) {
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

std::string Quote(std::string_view value) {
  std::string s = "\"";
  for (char c : value) s += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return s + "\"";
}

std::string AbsolutePath(std::string_view value) {
  if (value.empty()) return "no value";
  if (HasControl(value)) return Quote(value) + " holds a control character";
  if (value[0] != '/') return Quote(value) + " is not an absolute path";
  return {};
}

// A device, or a port on a server reached over the network.
std::string CheckDevice(std::string_view value) {
  if (!IsServerUrl(value)) return AbsolutePath(value);
  std::string why;
  if (HasControl(value)) return Quote(value) + " holds a control character";
  if (!ParseServerUrl(value, &why)) return Quote(value) + ": " + why;
  return {};
}

std::string CheckDirectory(std::string_view value) {
  return AbsolutePath(value);
}

std::string CheckLog(std::string_view value) {
  if (CanonicalKey(value) == "syslog") return {};
  if (value.empty()) return "no value";
  if (!AbsolutePath(value).empty()) return Quote(value) + " is neither syslog nor an absolute path";
  if (value.back() == '/') return Quote(value) + " names a directory, not a file";
  return {};
}

std::string CheckAddress(std::string_view value) {
  if (value.empty()) return "no value";
  if (HasControl(value)) return Quote(value) + " holds a control character";
  return {};
}

std::string CheckProgram(std::string_view value) {
  if (std::string wrong = AbsolutePath(value); !wrong.empty()) return wrong;
  if (value.back() == '/') return Quote(value) + " names a directory, not a program";
  return {};
}

std::string PcPort(std::string_view n) {
  return "/dev/ttyS" + std::to_string(std::stoi(std::string(n)) - 1);
}

std::string Syslog(std::string_view) {
  return "syslog";
}

std::string UsrSbinSendmail(std::string_view) {
  return "/usr/sbin/sendmail";
}

constexpr std::array kKeys{
    SettingKey{"com<1-8>", "VOUCHLINE_COM*", CheckDevice, PcPort,
               "name the device by its full path, as /dev/ttyUSB0 or /dev/serial/by-id/..., or a"
               " server as rfc2217://HOST:PORT",
               "the device of COM n (default /dev/ttyS<n-1>), or rfc2217://HOST:PORT for a port on"
               " a server"},
    SettingKey{"drive <a-z>", "VOUCHLINE_DRIVE_*", CheckDirectory, nullptr,
               "name the directory by its full path, as /srv/dos/c",
               "the Linux directory a DOS drive letter of the host's paths stands for"},
    SettingKey{"log", "", CheckLog, Syslog, "set log = syslog, or log = /var/log/vouchline.log",
               "where the sysop log goes: syslog (default) or an absolute file path"},
    // SLMAIL's: the host's user names the door mails, as mail addresses.
    SettingKey{"mail to", "", CheckAddress, nullptr, "give an address, as sysop@example.org",
               "the mail address for every name the door mails that has no line of its own"},
    SettingKey{"mail to <name>", "", CheckAddress, nullptr, "give an address, as sysop@example.org",
               "the mail address for the host's user NAME (the door's SendMailTo, as SYSOP)"},
    SettingKey{"sendmail", "", CheckProgram, UsrSbinSendmail,
               "name the program by its full path, as /usr/sbin/sendmail",
               "the sendmail(8) SLMAIL hands the mail to (default /usr/sbin/sendmail)"},
    SettingKey{"dial limit", "", CheckLimitValue, nullptr,
               "write it as N per PERIOD, PERIOD a number and m, h or d: dial limit = 3 per 24h",
               "at most N dial-backs to one number within PERIOD, over every caller and node"},
    SettingKey{"caller limit", "", CheckLimitValue, nullptr,
               "write it as N per PERIOD, PERIOD a number and m, h or d: caller limit = 5 per 7d",
               "at most N unverified dial-backs of one user within PERIOD"},
    SettingKey{"limit mail", "", CheckYesNo, nullptr, "set limit mail = yes, or limit mail = no",
               "yes: the sysop is mailed when a callback limit refuses a caller (default no)"},
};

}  // namespace

std::span<const SettingKey> SettingKeys() {
  return kKeys;
}

}  // namespace vl
