#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/files.h"
#include "platform/retry.h"

extern char** environ;

namespace vl {

namespace {

// Far beyond any real settings file; a larger one is a mistake (a log named
// as the settings), not something to read whole.
constexpr size_t kMaxFileBytes = 64 * 1024;

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
  size_t start = s.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(kBlanks);
  return s.substr(start, end - start + 1);
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A text from the file in a message: in quotes, control bytes as '?'.
std::string Shown(std::string_view text) {
  std::string s = "\"";
  for (char c : text) s += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return s + "\"";
}

// A pattern split at its placeholder.
struct Pattern {
  std::string_view head;
  std::string_view hole;  // "1-8", "a-z", "word"; empty for none
  std::string_view tail;
  bool placeholder = false;
};

Pattern Split(std::string_view pattern) {
  size_t open = pattern.find('<');
  size_t close = pattern.find('>');
  if (open == std::string_view::npos || close == std::string_view::npos) return {pattern, {}, {}};
  return {pattern.substr(0, open), pattern.substr(open + 1, close - open - 1),
          pattern.substr(close + 1), true};
}

bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int Number(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

// Whether `value` fills the hole: "a-z" one letter in range, "1-8" a number
// in range written without a leading zero, "word" any word, "name" any words.
bool Fills(std::string_view hole, std::string_view value) {
  if (value.empty()) return false;
  if (hole == "name") return true;
  size_t dash = hole.find('-');
  if (dash == std::string_view::npos) return value.find_first_of(kBlanks) == std::string_view::npos;
  std::string_view low = hole.substr(0, dash);
  std::string_view high = hole.substr(dash + 1);
  if (Digits(low)) {
    if (!Digits(value) || value.size() > 4 || value[0] == '0') return false;
    int n = Number(value);
    return n >= Number(low) && n <= Number(high);
  }
  return value.size() == 1 && value[0] >= low[0] && value[0] <= high[0];
}

// The hole's value when `key` is an instance of `pattern`.
std::optional<std::string> Match(std::string_view pattern, std::string_view key) {
  Pattern p = Split(pattern);
  if (!p.placeholder) {
    if (key == pattern) return std::string();
    return std::nullopt;
  }
  if (key.size() <= p.head.size() + p.tail.size()) return std::nullopt;
  if (key.substr(0, p.head.size()) != p.head) return std::nullopt;
  if (key.substr(key.size() - p.tail.size()) != p.tail) return std::nullopt;
  std::string_view hole = key.substr(p.head.size(), key.size() - p.head.size() - p.tail.size());
  if (!Fills(p.hole, hole)) return std::nullopt;
  return std::string(hole);
}

std::string Instance(std::string_view pattern, std::string_view hole) {
  Pattern p = Split(pattern);
  if (!p.placeholder) return std::string(pattern);
  return std::string(p.head) + std::string(hole) + std::string(p.tail);
}

// Every value a hole can take, for the holes that can be counted.
std::vector<std::string> Enumerate(std::string_view hole) {
  std::vector<std::string> all;
  size_t dash = hole.find('-');
  if (dash == std::string_view::npos) return all;
  std::string_view low = hole.substr(0, dash);
  std::string_view high = hole.substr(dash + 1);
  if (Digits(low)) {
    for (int n = Number(low); n <= Number(high); ++n) all.push_back(std::to_string(n));
  } else {
    for (char c = low[0]; c <= high[0]; ++c) all.emplace_back(1, c);
  }
  return all;
}

struct Found {
  const SettingKey* row = nullptr;
  size_t index = 0;
  std::string hole;
};

std::optional<Found> Lookup(std::string_view key) {
  std::span<const SettingKey> rows = SettingKeys();
  for (size_t i = 0; i < rows.size(); ++i)
    if (std::optional<std::string> hole = Match(rows[i].pattern, key))
      return Found{&rows[i], i, *hole};
  return std::nullopt;
}

// Where a key sorts in --check's list: its row, then its place in the hole's
// range (numbers as numbers).
std::pair<size_t, std::string> Order(const std::string& key) {
  std::optional<Found> f = Lookup(key);
  if (!f) return {SIZE_MAX, key};
  std::string hole = f->hole;
  if (Digits(hole)) hole.insert(0, 8 - std::min<size_t>(hole.size(), 8), '0');
  return {f->index, hole};
}

constexpr char kUnreadableFix[] =
    "make it readable by the door's user, or point VOUCHLINE_CONF elsewhere";

}  // namespace

const SettingKey* KeyRow(std::string_view key) {
  std::optional<Found> f = Lookup(key);
  return f ? f->row : nullptr;
}

SettingsError::SettingsError(int number, std::string where, std::string problem, std::string fix,
                             int err)
    : Failure(number, where + ": " + problem, err),
      where_(std::move(where)),
      problem_(std::move(problem)),
      fix_(std::move(fix)) {}

std::string CanonicalKey(std::string_view key) {
  std::string canonical;
  bool blank = false;
  for (char c : Trim(key)) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank) canonical += ' ';
    blank = false;
    canonical += Lower(c);
  }
  return canonical;
}

Environment ProcessEnvironment() {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.substr(0, 10) != "VOUCHLINE_") continue;
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

Settings::Settings() {
  for (const SettingKey& row : SettingKeys()) {
    Pattern p = Split(row.pattern);
    std::vector<std::string> holes =
        p.placeholder ? Enumerate(p.hole) : std::vector<std::string>{std::string()};
    for (const std::string& hole : holes) {
      std::string value = row.fallback ? row.fallback(hole) : std::string();
      if (value.empty()) continue;
      Setting s;
      s.key = Instance(row.pattern, hole);
      s.value = std::move(value);
      s.origin = "default";
      keys_[s.key] = std::move(s);
    }
  }
}

void Settings::Set(Setting s) {
  keys_[s.key] = std::move(s);
}

Settings Settings::Parse(std::string_view text, std::string file, const Environment& env,
                         std::vector<SettingsError>* problems) {
  std::vector<SettingsError> found;
  Settings settings;
  settings.file_ = std::move(file);
  settings.fileRead_ = true;
  std::map<std::string, int> seen;
  int number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = settings.file_ + ":" + std::to_string(number);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      found.emplace_back(failure::kBadArgument, where, "no \"=\" in " + Shown(line),
                         "write it as key = value, or start it with # to keep it as a comment");
      continue;
    }
    std::string key = CanonicalKey(line.substr(0, eq));
    std::string value(Trim(line.substr(eq + 1)));
    if (key.empty()) {
      found.emplace_back(failure::kBadArgument, where, "no key before \"=\"",
                         "write it as key = value");
      continue;
    }
    std::optional<Found> f = Lookup(key);
    if (!f) {
      found.emplace_back(failure::kBadArgument, where, "unknown key " + Shown(key),
                         "correct the key or remove the line (vouchline.conf(5) lists the keys)");
      continue;
    }
    if (auto it = seen.find(key); it != seen.end()) {
      found.emplace_back(
          failure::kBadArgument, where,
          Shown(key) + " given again (first on line " + std::to_string(it->second) + ")",
          "keep one of the two lines");
      continue;
    }
    seen.emplace(key, number);
    if (std::string wrong = f->row->check(value); !wrong.empty()) {
      found.emplace_back(failure::kBadArgument, where, key + ": " + wrong,
                         std::string(f->row->fix));
      continue;
    }
    settings.Set({key, value, SettingFrom::kFile, number, where});
  }
  settings.Fill(env, found);
  if (!problems && !found.empty()) throw found.front();
  if (problems) problems->insert(problems->end(), found.begin(), found.end());
  return settings;
}

void Settings::Fill(const Environment& env, std::vector<SettingsError>& problems) {
  for (const auto& [name, value] : env) {
    if (name.substr(0, 10) == "VOUCHLINE_") env_.emplace(name, value);
    // An empty value names nothing, as before there was a file.
    if (value.empty()) continue;
    for (const SettingKey& row : SettingKeys()) {
      if (row.variable.empty()) continue;
      size_t star = row.variable.find('*');
      std::string key;
      if (star == std::string_view::npos) {
        if (name != row.variable) continue;
        key = std::string(row.pattern);
      } else {
        std::string_view head = row.variable.substr(0, star);
        std::string_view tail = row.variable.substr(star + 1);
        if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
          continue;
        std::string hole = name.substr(head.size(), name.size() - head.size() - tail.size());
        // The variable's own spelling only: VOUCHLINE_DRIVE_c is not drive c.
        if (std::any_of(hole.begin(), hole.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
          continue;
        std::string lowered;
        for (char c : hole) lowered += Lower(c);
        key = Instance(row.pattern, lowered);
        if (!Match(row.pattern, key)) continue;
      }
      if (std::string wrong = row.check(value); !wrong.empty()) {
        problems.emplace_back(failure::kBadArgument, name, key + ": " + wrong,
                              std::string(row.fix));
      } else {
        Set({key, value, SettingFrom::kEnvironment, 0, name});
      }
      break;
    }
  }
}

Settings Settings::Load() {
  return Load(ProcessEnvironment());
}

Settings Settings::Load(const Environment& env, std::vector<SettingsError>* problems) {
  std::string path = kSettingsFile;
  bool named = false;
  if (auto it = env.find(kSettingsFileVariable); it != env.end() && !it->second.empty()) {
    path = it->second;
    named = true;
  }
  auto fail = [&](SettingsError e) {
    if (!problems) throw e;
    problems->push_back(std::move(e));
    Settings settings;
    settings.file_ = path;
    settings.Fill(env, *problems);
    return settings;
  };
  // A lease on it is waited out; an end signal there throws EndRequested.
  int fd = OpenNoWait(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT && !named) {
      Settings settings;
      settings.file_ = path;
      std::vector<SettingsError> found;
      settings.Fill(env, found);
      if (!problems && !found.empty()) throw found.front();
      if (problems) problems->insert(problems->end(), found.begin(), found.end());
      return settings;
    }
    return fail(SettingsError(FailureFromErrno(err), path, "cannot be opened",
                              err == ENOENT ? "create it, or unset VOUCHLINE_CONF" : kUnreadableFix,
                              err));
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(SettingsError(failure::kPathAccess, path, "not a regular file",
                              "name the settings file itself"));
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = Retry([&] { return read(fd, buf, sizeof buf); });
    if (n < 0) {
      int err = errno;
      close(fd);
      return fail(
          SettingsError(FailureFromErrno(err), path, "cannot be read", kUnreadableFix, err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxFileBytes) {
      close(fd);
      return fail(SettingsError(failure::kBadArgument, path,
                                "longer than " + std::to_string(kMaxFileBytes) + " bytes",
                                "name the settings file itself"));
    }
  }
  close(fd);
  return Parse(text, path, env, problems);
}

const Setting* Settings::Find(std::string_view key) const {
  auto it = keys_.find(CanonicalKey(key));
  return it == keys_.end() ? nullptr : &it->second;
}

std::string Settings::Value(std::string_view key, std::string fallback) const {
  const Setting* s = Find(key);
  return s ? s->value : fallback;
}

std::vector<Setting> Settings::InEffect() const {
  std::vector<Setting> all;
  for (const auto& [key, s] : keys_) all.push_back(s);
  std::stable_sort(all.begin(), all.end(),
                   [](const Setting& a, const Setting& b) { return Order(a.key) < Order(b.key); });
  return all;
}

bool LogsToSyslog(std::string_view value) {
  return CanonicalKey(value) == "syslog";
}

namespace {

Settings& Current() {
  static Settings settings;
  return settings;
}

}  // namespace

const Settings& CurrentSettings() {
  return Current();
}

void SetSettings(Settings s) {
  Current() = std::move(s);
}

}  // namespace vl
