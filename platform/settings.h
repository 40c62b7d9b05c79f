// The settings file: what a Linux machine needs and DOS never had (which
// device is COM n, which directory is drive C:, where the log goes). Read
// once at start, never written; the environment overrides a key.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"

namespace vl {

inline constexpr char kSettingsFile[] = "/etc/vouchline.conf";
inline constexpr char kSettingsFileVariable[] = "VOUCHLINE_CONF";

// One key of the table. A pattern may hold one placeholder: "<1-8>" (a
// number in that range), "<a-z>" (one letter), "<word>" (any word without
// blanks) or "<name>" (one word or more). The environment variable, when there is one, names the
// placeholder's value with "*", upper-cased: "VOUCHLINE_DRIVE_*".
struct SettingKey {
  std::string_view pattern;  // lower case: "com<1-8>", "drive <a-z>", "log"
  std::string_view variable;
  // What is wrong with `value`; empty when it is fine.
  std::string (*check)(std::string_view value);
  // The value of an instance nobody set ("" for none), from the
  // placeholder's value ("" for a pattern without one).
  std::string (*fallback)(std::string_view placeholder);
  std::string_view fix;   // for a bad value
  std::string_view help;  // one line, for the man page and the sample file
};

// Every key, in the order --check shows them (platform/settings_keys.cpp).
std::span<const SettingKey> SettingKeys();
// The row `key` (canonical) is an instance of; nullptr for an unknown key.
const SettingKey* KeyRow(std::string_view key);

// A bad settings file ends the door before the caller's line is touched:
// failure 5 (bad argument) for a line it cannot take, the file's own
// failure (70, 75, ...) for a file it cannot read.
class SettingsError : public Failure {
 public:
  SettingsError(int number, std::string where, std::string problem, std::string fix, int err = 0);
  // "/etc/vouchline.conf:3", "VOUCHLINE_DRIVE_C" or the file alone.
  const std::string& where() const { return where_; }
  const std::string& problem() const { return problem_; }
  const std::string& fix() const { return fix_; }

 private:
  std::string where_;
  std::string problem_;
  std::string fix_;
};

enum class SettingFrom { kDefault, kFile, kEnvironment };

struct Setting {
  std::string key;  // canonical, lower case: "com1", "drive c", "log"
  std::string value;
  SettingFrom from = SettingFrom::kDefault;
  int line = 0;        // line in the file when from the file
  std::string origin;  // "/etc/vouchline.conf:3", "VOUCHLINE_COM1", "default"
};

using Environment = std::map<std::string, std::string>;

class Settings {
 public:
  // Every key at its default.
  Settings();

  // The file named by VOUCHLINE_CONF or /etc/vouchline.conf, then the
  // environment's overrides. Throws the first SettingsError.
  static Settings Load();
  // The same from `env` instead of the process's environment. With
  // `problems`, every problem goes there, nothing is thrown and the
  // settings hold the keys that were fine.
  static Settings Load(const Environment& env, std::vector<SettingsError>* problems = nullptr);
  // `text` as if read from `file`, then `env`'s overrides.
  static Settings Parse(std::string_view text, std::string file, const Environment& env,
                        std::vector<SettingsError>* problems = nullptr);

  // The key in effect (set or at its default); nullptr when it has neither.
  const Setting* Find(std::string_view key) const;
  std::string Value(std::string_view key, std::string fallback = {}) const;
  // Which file was read ("" if none); the file looked for either way.
  const std::string& file() const { return file_; }
  bool fileRead() const { return fileRead_; }
  // Every key in effect, in the table's order, with where it came from.
  std::vector<Setting> InEffect() const;
  // The VOUCHLINE_* variables seen, for what the table does not hold
  // (VOUCHLINE_COM9 and up).
  const Environment& environment() const { return env_; }

 private:
  void Set(Setting s);
  void Fill(const Environment& env, std::vector<SettingsError>& problems);
  std::map<std::string, Setting, std::less<>> keys_;
  std::string file_;
  bool fileRead_ = false;
  Environment env_;
};

// A key as the table knows it: blanks trimmed, runs of them folded to one,
// letters lower case ("Drive   C" -> "drive c").
std::string CanonicalKey(std::string_view key);

// The VOUCHLINE_* variables of the process's environment.
Environment ProcessEnvironment();

// Whether a `log` value means the system log ("syslog", any case).
bool LogsToSyslog(std::string_view value);

// The process's settings, loaded once at start by main (tests set their own).
const Settings& CurrentSettings();
void SetSettings(Settings s);

}  // namespace vl
