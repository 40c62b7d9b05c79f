#include "door/run/door_check.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/door_config.h"
#include "common/text.h"
#include "door/host/host_config.h"
#include "door/host/user_file.h"
#include "door/limits/history.h"
#include "door/lists/list_items.h"
#include "door/lists/number_lists.h"
#include "door/run/door.h"
#include "door/session/lock_words.h"
#include "door/terminal/display_file.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/limit_setting.h"
#include "platform/log.h"
#include "platform/retry.h"
#include "platform/serial/line_state.h"
#include "platform/serial/port_lock.h"
#include "platform/serial/rfc2217_port.h"
#include "platform/serial/server_address.h"
#include "platform/serial/sharers.h"
#include "platform/signals.h"

namespace vl {

namespace {

constexpr char kUsage[] =
    "Usage: vouchln --check HOSTDIR\n"
    "Run in the door's directory: reads what the door would read (VOUCHLN.CFG,\n"
    "HOSTDIR's CONFIG.SL2 and the USER.SL2 it names, the lists, the display\n"
    "files, SLMAIL on PATH, the lock directory, the callback limits and their\n"
    "history VOUCHLN.HIS, the port CONFIG.SL2 names) and says what is fine and\n"
    "what is wrong. It changes nothing.\n";

// Subjects are names, some of them paths from the host's files: quoted
// where they hold a control code.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void Fine(const std::string& subject, const std::string& text) {
    out_ << "fine:  " << QuotedIfNeeded(subject) << ": " << text << "\n";
  }
  // Worth knowing, nothing to fix.
  void Note(const std::string& subject, const std::string& text) {
    out_ << "note:  " << QuotedIfNeeded(subject) << ": " << text << "\n";
  }
  void Wrong(const std::string& subject, const std::string& problem, const std::string& fix) {
    out_ << "wrong: " << QuotedIfNeeded(subject) << ": " << problem << ". Fix: " << fix << "\n";
    ++wrong_;
  }
  // Something the door copes with that is likely a mistake; not counted.
  void Warn(const std::string& subject, const std::string& problem, const std::string& fix) {
    out_ << "warn:  " << QuotedIfNeeded(subject) << ": " << problem << ". Fix: " << fix << "\n";
  }
  void Set(const Setting& s) {
    out_ << "set:   " << s.key << " = " << s.value << " (" << s.origin << ")\n";
  }
  int wrong() const { return wrong_; }

 private:
  std::ostream& out_;
  int wrong_ = 0;
};

// A file as the door would meet it, looked at without opening it for
// writing.
struct Look {
  std::string path;  // as found, case-blind
  bool exists = false;
  bool regular = false;
  int64_t size = 0;
  bool readable = false;
  bool writable = false;
  int err = 0;                      // of the stat, when it does not exist
  std::optional<Failure> unmapped;  // a DOS path the drive table cannot map
};

bool Can(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

Look LookAt(const std::string& name) {
  Look l;
  try {
    l.path = ResolvePath(name);
  } catch (const Failure& f) {
    l.path = name;
    if (HasDrive(name)) {
      l.unmapped = f;
      return l;
    }
  }
  struct stat st {};
  if (stat(l.path.c_str(), &st) != 0) {
    l.err = errno;
    return l;
  }
  l.exists = true;
  l.regular = S_ISREG(st.st_mode);
  l.size = st.st_size;
  l.readable = Can(l.path, R_OK);
  l.writable = Can(l.path, W_OK);
  return l;
}

// The common faults of a file the door must read (and, with `write`, write):
// false after reporting one.
bool Usable(Report& r, const std::string& subject, const Look& l, bool write,
            const std::string& missingFix) {
  if (l.unmapped) {
    const std::string& why = l.unmapped->subject();
    std::string fix = "rename one of the two, so that one entry matches";
    if (why.find(" is not mapped ") != std::string::npos)
      fix =
          "set the drive to the Linux directory that holds the host's files for it, as in "
          "\"drive " +
          std::string(1, static_cast<char>(l.path[0] | 0x20)) + " = /srv/dos/" +
          std::string(1, static_cast<char>(l.path[0] | 0x20)) + "\", in " +
          (CurrentSettings().file().empty() ? kSettingsFile : CurrentSettings().file()) +
          " (see vouchline.conf(5))";
    else if (why.find(": climbs out of drive ") != std::string::npos)
      fix = "correct the path in the host's setup: it must stay within its drive";
    r.Wrong(subject, DescribeFailure(*l.unmapped), fix);
    return false;
  }
  if (!l.exists) {
    r.Wrong(subject, "missing: " + DescribeFailure(Failure(FailureFromErrno(l.err), l.path, l.err)),
            missingFix);
    return false;
  }
  if (!l.regular) {
    r.Wrong(subject, "not a regular file (failure 75)",
            "put the file itself at " + QuotedIfNeeded(l.path));
    return false;
  }
  if (!l.readable || (write && !l.writable)) {
    r.Wrong(subject,
            std::string("not ") + (write ? "readable and writable" : "readable") +
                " by this user (failure 70)",
            std::string("chmod u+") + (write ? "rw " : "r ") + QuotedIfNeeded(l.path) +
                ", or run the door as the file's owner");
    return false;
  }
  return true;
}

std::string ReadBytes(const std::string& path, size_t n) {
  std::string bytes(n, '\0');
  File f(path, OpenMode::kRead);
  f.ReadAt(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(bytes.data()), n));
  f.Close();
  return bytes;
}

// Many North American areas need ten digits for a local call since 2021;
// every number dialled back is in the home area code, so the code can go in
// the dial command.
std::string TenDigitNote(const std::string& dial, const std::string& area) {
  const bool digits = area.size() == 3 && area.find_first_not_of("0123456789") == std::string::npos;
  const std::string code = digits ? area : "416";
  const std::string sent = dial + " 5551234";
  if (digits && (dial.ends_with(code) || dial.ends_with("1" + code)))
    return "the door dials " + sent +
           " for 555-1234: ten digits, the area code in the dial command";
  return "the door dials " + sent +
         " for 555-1234; where local calls need ten digits, a dial command of ATDT" + code +
         " gives ATDT" + code + " 5551234 (V.250 modems skip the blank)";
}

void CheckDoorConfig(Report& r) {
  const std::string subject = kDoorConfigName;
  Look l = LookAt(kDoorConfigName);
  if (!Usable(r, subject, l, false, "run vouchset in this directory and save")) return;
  if (l.size < static_cast<int64_t>(DoorConfig::kSize)) {
    r.Wrong(
        subject,
        std::to_string(l.size) + " bytes, short of 79: the door shows \"Configuration not run\"",
        "run vouchset in this directory and save");
    return;
  }
  DoorConfig c;
  try {
    std::string b = ReadBytes(l.path, DoorConfig::kSize);
    c = DoorConfig::Decode(std::span<const uint8_t, DoorConfig::kSize>(
        reinterpret_cast<const uint8_t*>(b.data()), DoorConfig::kSize));
  } catch (const Failure& f) {
    r.Wrong(subject, DescribeFailure(f), "make it readable, or run vouchset afresh");
    return;
  }
  std::string area = TrimSpaces(FieldText(c.localAreaCode));
  std::string dial = TrimSpaces(FieldText(c.dialCommand));
  bool ok = true;
  if (area.size() != 3 || area.find_first_not_of("0123456789") != std::string::npos) {
    r.Wrong(subject,
            "home area code \"" + area + "\" is not three digits: every number is long distance",
            "set the local area code in vouchset");
    ok = false;
  }
  if (c.dialAttempts < 1) {
    r.Wrong(subject,
            "DialAttempts " + std::to_string(c.dialAttempts) + ": nobody is ever called back",
            "set the dial attempts in vouchset to 1 or more");
    ok = false;
  }
  if (dial.empty()) {
    r.Wrong(subject, "no dialling command: the modem is sent only the number",
            "set the dial command (ATDT) in vouchset");
    ok = false;
  }
  if (ok)
    r.Fine(subject, "configured: home area code " + area + ", " + std::to_string(c.dialAttempts) +
                        " dial attempts of " + std::to_string(c.secondsPerDial) +
                        " s, dialling with " + dial);
  if (!dial.empty()) r.Note(subject, TenDigitNote(dial, area));
}

// CONFIG.SL2, read as the door reads it; false when it cannot be.
bool CheckHostConfig(Report& r, const std::string& hostDir, HostConfig& host) {
  const std::string subject = hostDir + "CONFIG.SL2";
  Look l = LookAt(subject);
  if (!Usable(r, subject, l, true,
              "give the host's directory (the one holding CONFIG.SL2) as HOSTDIR"))
    return false;
  if (l.size < static_cast<int64_t>(HostConfig::kSize)) {
    r.Wrong(subject, std::to_string(l.size) + " bytes, short of 1250 (failure 62)",
            "check that HOSTDIR is the host's and the host has written its record");
    return false;
  }
  try {
    host = ReadHostConfig(hostDir);
  } catch (const Failure& f) {
    r.Wrong(subject, DescribeFailure(f), "make it readable by the door's user");
    return false;
  }
  r.Fine(subject, "1250 bytes, user " + std::to_string(host.UserNumber()) + ", " +
                      (host.ComPort() == 0 ? std::string("a local session")
                                           : "COM" + std::to_string(host.ComPort())));
  return true;
}

void CheckUserFile(Report& r, const std::string& hostDir, const HostConfig& host) {
  const std::string subject = host.UserDir() + "USER.SL2";
  Look l = LookAt(subject);
  if (!Usable(r, subject, l, true, "set the user directory in the host so CONFIG.SL2 names it"))
    return;
  std::string head;
  try {
    if (l.size >= static_cast<int64_t>(kUserFileHeader)) head = ReadBytes(l.path, 4);
  } catch (const Failure& f) {
    r.Wrong(subject, DescribeFailure(f), "make it readable by the door's user");
    return;
  }
  int64_t highest = HighestUserNumber(l.size);
  if (head.empty() || highest < 1) {
    r.Wrong(subject, std::to_string(l.size) + " bytes: room for no user record (failure 62)",
            "check that CONFIG.SL2's user directory holds the host's user file");
    return;
  }
  int recordSize =
      static_cast<int16_t>(static_cast<uint8_t>(head[2]) | static_cast<uint8_t>(head[3]) << 8);
  if (recordSize < static_cast<int>(UserRecord::kSize)) {
    r.Wrong(subject, "RecordSize " + std::to_string(recordSize) + ", below 256 (failure 62)",
            "check that this is the host's user file");
    return;
  }
  // The number is the host's word for who is calling: that is what to look
  // at when the file has no such user.
  const std::string number = std::to_string(host.UserNumber());
  const std::string checkNumber = "check the user number in " + hostDir +
                                  "CONFIG.SL2 (UserNumber " + number + ", shown by vouchrec " +
                                  "show-host " + hostDir + "): the file holds users 1 to " +
                                  std::to_string(highest);
  if (host.UserNumber() < 1) {
    r.Wrong(subject, "user " + number + " of CONFIG.SL2 is no user: records start at 1",
            checkNumber);
    return;
  }
  UserRecord rec;
  bool found = false;
  try {
    found = ReadUserRecord(subject, host.UserNumber(), rec);
  } catch (const Failure& f) {
    r.Wrong(subject, DescribeFailure(f) + " reading user " + number,
            "check that this is the host's user file and CONFIG.SL2 its record");
    return;
  }
  if (!found) {
    r.Wrong(subject,
            "user " + number + " of CONFIG.SL2 is past its last, " + std::to_string(highest),
            checkNumber);
    return;
  }
  r.Fine(subject, std::to_string(l.size) + " bytes, RecordSize " + std::to_string(recordSize) +
                      ", users up to " + std::to_string(highest));
}

// A list as the door's own reader takes it.
struct ListLook {
  bool allowsSome = false;  // some item lets a number through the good list
  int64_t lfOnlyLine = 0;   // the first line ended by LF alone; 0: none
};

// `items`: look at the items too (the allowed list). Reads on only as far as
// it must; an end signal ends it between chunks.
ListLook ReadList(const std::string& path, bool items) {
  ListLook look;
  File f(path, OpenMode::kRead);
  ItemReader reader;
  ListItem item;
  std::vector<uint8_t> buf(64 * 1024);
  int64_t line = 1;
  bool afterCr = false;
  auto take = [&](const ListItem& i) {
    if (!i.tooLong && AllowsSomeNumber(i.text)) look.allowsSome = true;
  };
  for (size_t n; (n = f.Read(buf)) > 0;) {
    ThrowIfEndRequested();
    std::string_view in(reinterpret_cast<const char*>(buf.data()), n);
    // A lone CR ends a line as CR LF does; an LF alone the door skips,
    // running that line's last item on into the next line's first.
    for (size_t i = 0; i < in.size() && look.lfOnlyLine == 0; ++i) {
      const char c = in[i];
      if (c == '\n') {
        if (!afterCr) look.lfOnlyLine = line;
        ++line;
      } else if (afterCr) {
        ++line;
      }
      afterCr = c == '\r';
    }
    if (items)
      while (!look.allowsSome && reader.Next(in, item)) take(item);
    if (look.lfOnlyLine != 0 && (!items || look.allowsSome)) return look;
  }
  if (items && !look.allowsSome && reader.Finish(item)) take(item);
  f.Close();
  return look;
}

// Where the fix texts send the sysop for a sample.
std::string FromSamples(const std::string& samples) {
  if (!samples.empty()) return "copy it from " + samples;
  return "copy it from the samples (/usr/share/doc/vouchline/examples from the package, "
         "share/vouchline under make install's prefix)";
}

constexpr char kRunsOn[] =
    ": the door ends a line at CR only, so it reads such a line on into the next one as one "
    "item";
constexpr char kCrLfFix[] = "end every line with CR LF, as DOS did (unix2dos converts a file)";

void CheckLists(Report& r, const std::string& samples) {
  const std::string fix = " empty if it lists nothing yet (" + FromSamples(samples) + ")";
  Look bad = LookAt(kBadList);
  if (Usable(r, kBadList, bad, false, "put a BADNUM.SL2 here," + fix)) {
    r.Fine(kBadList, "present");
    try {
      if (int64_t lf = ReadList(bad.path, false).lfOnlyLine)
        r.Warn(kBadList, "line " + std::to_string(lf) + " ends in LF alone" + kRunsOn, kCrLfFix);
    } catch (const Failure& f) {
      r.Wrong(kBadList, DescribeFailure(f), "make it a readable file");
    }
  }
  if (Usable(r, kVerifyList, LookAt(kVerifyList), true, "put a VERIFY.SL2 here," + fix))
    r.Fine(kVerifyList, "present and writable");
  Look good = LookAt(kGoodList);
  if (!good.exists) {
    r.Fine(kGoodList, "absent: no allowed list, every local number may pass");
    return;
  }
  if (!Usable(r, kGoodList, good, false, "")) return;
  ListLook look;
  try {
    look = ReadList(good.path, true);
  } catch (const Failure& f) {
    r.Wrong(kGoodList, DescribeFailure(f),
            "make it a readable file, or remove it to allow every local number");
    return;
  }
  const std::string lfLine = look.lfOnlyLine ? "line " + std::to_string(look.lfOnlyLine) : "";
  if (!look.allowsSome) {
    r.Wrong(kGoodList,
            "present but allows no number: every caller is refused" +
                (lfLine.empty() ? std::string()
                                : " (from " + lfLine +
                                      " on its lines end in LF alone, which "
                                      "runs them together into one item)"),
            lfLine.empty() ? "list the numbers and exchanges to allow in it, or remove it to "
                             "allow every local number"
                           : kCrLfFix);
    return;
  }
  r.Fine(kGoodList, "present: only the numbers it allows pass");
  if (!lfLine.empty()) r.Warn(kGoodList, lfLine + " ends in LF alone" + kRunsOn, kCrLfFix);
}

void CheckDisplayFiles(Report& r, const std::string& samples) {
  for (const char* base : display::kEveryCall) {
    std::string missing;
    for (const char* ext : {".ANS", ".TXT"}) {
      Look l = LookAt(std::string(base) + ext);
      if (!l.exists || !l.readable)
        missing += (missing.empty() ? "" : ", ") + std::string(base) + ext;
    }
    if (missing.empty()) {
      r.Fine(base, std::string(base) + ".ANS and " + base + ".TXT");
    } else {
      r.Wrong(base, missing + " missing or unreadable (failure 53 when shown)",
              FromSamples(samples) + ", or make your own");
    }
  }
}

void CheckMailUtility(Report& r, const std::string& path) {
  size_t from = 0;
  for (;;) {
    size_t colon = path.find(':', from);
    std::string dir =
        path.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::string file = (dir.empty() ? "." : dir) + "/SLMAIL";
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && Can(file, X_OK)) {
      r.Fine("SLMAIL", file);
      return;
    }
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  r.Wrong("SLMAIL", "not found on PATH: no mail about refused numbers or verifications is sent",
          "put the host's mail utility SLMAIL on the door's PATH");
}

void CheckDoorDirectory(Report& r) {
  const std::string subject = "door directory";
  bool ok = true;
  if (!Can(".", W_OK | X_OK)) {
    r.Wrong(subject, "not writable by this user: no mail can be sent (TEMP.TXT, VOUCHLN.LCK)",
            "give the door's user write permission on it");
    ok = false;
  }
  if (WritableByOthers(".")) {
    r.Wrong(subject, "writable by other users: they can replace the lists and screens",
            "chmod go-w on it");
    ok = false;
  }
  if (ok) r.Fine(subject, "writable by this user only");
}

// Who holds the port, as the check says it.
std::string HolderWords(const LockFinding& f) {
  if (f.what == LockFinding::What::kUnreadable)
    return "an unreadable lock " + f.path + " (" + std::strerror(f.err) + ")";
  if (f.form == LockFinding::Form::kFlock) return HolderText(f.holder) + ", by flock on the device";
  return HolderText(f.holder) + ", lock " + f.path;
}

void CheckLockDirectory(Report& r, const std::vector<std::string>& dirs) {
  const std::string subject = "lock directory";
  const std::string d = FirstLockDir(dirs);
  if (d.empty()) {
    std::string tried;
    for (const std::string& each : dirs) tried += (tried.empty() ? "" : ", ") + each;
    r.Wrong(subject, "none of " + tried + ": the port is used without a lock",
            "create /run/lock (systemd-tmpfiles does)");
  } else if (Can(d, W_OK | X_OK)) {
    r.Fine(subject, d);
  } else {
    r.Wrong(subject, d + " not writable by this user: the port is used without a lock",
            "let the door's user write there (the group owning it)");
  }
}

// A server is reached as the door reaches it, without touching the line's
// settings: the connection, the option and the modem state.
void CheckServer(Report& r, const std::string& subject, const std::string& url,
                 const std::string& named) {
  RealClock clock;
  Rfc2217Port port(clock, DeviceNames());
  try {
    port.Connect(url);
  } catch (const Failure& f) {
    r.Wrong(subject, url + named + ": " + DescribeFailure(f),
            "see what vouchln --check-port " + subject + " says of it");
    return;
  }
  const uint8_t state = port.client()->modemState().value_or(0);
  r.Fine(subject, url + named + ": the server answers with RFC 2217 at " + port.address() +
                      "; DCD " + ((state & rfc2217::modem::kDcd) ? "on" : "off"));
  port.Close();
}

// What stands at a name, for a line saying it is not what was wanted.
std::string KindOf(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a character device";
  return "no file the door can use";
}

// Said plainly: a sharer among them would go unseen.
std::string Unseen(const Sharers& s) {
  if (s.unseen == 0) return "";
  return " or has it open (" + std::to_string(s.unseen) + " process" + (s.unseen == 1 ? "" : "es") +
         " of other users not looked into; run the check as root to see them)";
}

// A held port is not opened: the close could drop its holder's call. A
// stale lock is left where it is, as the check changes nothing; the door's
// open takes it over. False when the port is held.
bool CheckNotHeld(Report& r, const std::string& subject, const std::vector<std::string>& names,
                  const std::string& named, const CheckSetting& setting) {
  std::vector<StaleLock> stale;
  if (std::optional<LockFinding> holder = PortHolder(names, setting.lockDirs, &stale)) {
    r.Wrong(subject, names.back() + named + " is held by " + HolderWords(*holder),
            "end that program, or wait until its call is over");
    return false;
  }
  for (const StaleLock& lock : stale)
    r.Note(subject, "stale lock " + lock.path + " (" +
                        (lock.pid ? "PID " + std::to_string(lock.pid) + ", no longer running"
                                  : std::string("no PID in it")) +
                        "): the door takes it over when it opens the port");
  return true;
}

// Only a character device that answers the terminal calls can be a serial
// line; anything else is not opened at all (a FIFO's other end would
// notice), and /dev/null and its kind answer no terminal call. False when
// the device is no serial line or does not open; `modemLines` says whether
// it has DTR and DCD.
bool CheckSerialLine(Report& r, const std::string& subject, const std::string& resolved,
                     const std::string& named, const std::string& fixName, bool& modemLines) {
  struct stat st {};
  if (stat(resolved.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
    r.Wrong(subject,
            QuotedIfNeeded(resolved) + named + " is " + KindOf(st.st_mode) +
                ", not a serial line: the door stops at the port",
            fixName);
    return false;
  }
  int fd =
      Retry([&] { return open(resolved.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    int err = errno;
    r.Wrong(subject, QuotedIfNeeded(resolved) + named + " does not open: " + std::strerror(err),
            err == EACCES ? "add the door's user to the device's group (usually dialout)"
                          : "check the device (vouchln --check-port " + subject + ")");
    return false;
  }
  termios t{};
  const bool chr = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
  const bool terminal = chr && tcgetattr(fd, &t) == 0;
  modemLines = ReadModemLines(fd).has_value();
  close(fd);
  if (terminal) return true;
  r.Wrong(subject,
          QuotedIfNeeded(resolved) + named + " is " +
              (chr ? std::string("a character device that answers no terminal calls (as "
                                 "/dev/null)")
                   : KindOf(st.st_mode)) +
              ", not a serial line: the door stops at the port",
          fixName);
  return false;
}

void CheckPort(Report& r, const HostConfig& host, const CheckSetting& setting) {
  int com = host.ComPort();
  if (com == 0) {
    r.Fine("port", "CONFIG.SL2 names none (a local session)");
    return;
  }
  const std::string subject = "COM" + std::to_string(com);
  std::string device = setting.names.ForPort(com);
  const std::string key = "com" + std::to_string(com);
  const std::string named = setting.names.Named(com) ? " (" + setting.names.Origin(com) + ")"
                                                     : " (" + key + " not set: the PC's own)";
  if (IsServerUrl(device)) {
    CheckServer(r, subject, device, named);
    return;
  }
  const std::string fixName = "set " + key + " = the modem's device in " + setting.settings.file() +
                              " (see ls -l /dev/serial/by-id/)";
  std::vector<std::string> names;
  try {
    names = NamesToDevice(device);
  } catch (const Failure& f) {
    r.Wrong(subject, device + named + ": " + DescribeFailure(f), fixName);
    return;
  }
  const std::string& resolved = names.back();
  bool modemLines = false;
  if (!CheckNotHeld(r, subject, names, named, setting) ||
      !CheckSerialLine(r, subject, resolved, named, fixName, modemLines))
    return;
  Sharers others = OtherOpeners(resolved, setting.procRoot);
  for (const DeviceSharer& other : others.found)
    r.Wrong(subject, SharerWarning(other, resolved), kSharerFix);
  if (others.found.empty())
    r.Fine(subject, QuotedIfNeeded(resolved) + named + ": opens, nobody holds it" + Unseen(others));
  if (!modemLines)
    r.Note(subject,
           "no modem lines (DTR and DCD): the door can neither hang up nor see a call back on "
           "it, so a dial-back there gives up at once");
}

void CheckSettings(Report& r, const CheckSetting& setting) {
  const Settings& s = setting.settings;
  const std::string subject = "settings";
  if (s.file().empty())
    r.Fine(subject, "no file read");
  else if (!s.fileRead() && setting.settingsProblems.empty())
    r.Fine(subject, s.file() + " absent: every key not set in the environment at its default");
  else if (s.fileRead())
    r.Fine(subject, s.file() + " read");
  for (const SettingsError& e : setting.settingsProblems) r.Wrong(e.where(), e.problem(), e.fix());
  for (const Setting& key : s.InEffect()) r.Set(key);
}

bool SocketTakesDatagrams(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok =
      Retry([&] { return connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr); }) == 0;
  close(fd);
  return ok;
}

void CheckLog(Report& r, const CheckSetting& setting) {
  const std::string subject = "log";
  const std::string to = setting.settings.Value("log", "syslog");
  const std::string file =
      setting.settings.file().empty() ? kSettingsFile : setting.settings.file();
  if (LogsToSyslog(to)) {
    if (SocketTakesDatagrams(setting.logSocket))
      r.Fine(subject, "the system log (" + setting.logSocket + ")");
    else
      r.Wrong(subject,
              "syslog, but nothing takes lines at " + setting.logSocket +
                  ": the sysop log goes nowhere",
              "install a syslog daemon (rsyslog, or systemd-journald's socket), or set log = "
              "/var/log/vouchline.log in " +
                  file);
    return;
  }
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      r.Wrong(subject, to + " is a link, which the door never writes through",
              "name the file itself in " + file);
    } else if (!S_ISREG(st.st_mode)) {
      r.Wrong(subject, to + " is not a regular file", "name a file in " + file);
    } else if (!Can(to, W_OK)) {
      r.Wrong(subject, to + " is not writable by this user: the sysop log goes nowhere",
              "give the door's user write permission on it (chgrp and chmod g+w)");
    } else {
      r.Fine(subject, "appended to " + to);
    }
    return;
  }
  const std::string dir = to.substr(0, std::max<size_t>(to.rfind('/'), 1));
  if (!Can(dir, W_OK | X_OK)) {
    r.Wrong(subject, to + " is missing and " + dir + " is not writable by this user",
            "create the file, writable by the door's user (install -m 0640 -o USER /dev/null " +
                to + ")");
    return;
  }
  r.Fine(subject, to + " made (0640) with the first line, then appended to");
}

std::string MomentOf(Clock& clock, int64_t unixTime) {
  const LocalTime t = clock.ToLocal(unixTime);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d %02d:%02d:%02d", t.date.month, t.date.day,
                t.date.year, t.seconds / 3600, t.seconds / 60 % 60, t.seconds % 60);
  return buf;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// VOUCHLN.HIS as the door would meet it: looked at, never followed, read
// without its lock (the check takes none).
void CheckHistoryFile(Report& r, const LimitSettings& limits, Clock& clock) {
  const std::string subject = kHistoryFile;
  const std::string remove = std::string("remove it (rm ") + kHistoryFile +
                             "); the door makes the file itself at the next dial-back";
  struct stat st {};
  if (lstat(kHistoryFile, &st) != 0) {
    if (errno == ENOENT) {
      r.Fine(subject, "not there yet: the first dial-back makes it");
    } else {
      r.Wrong(subject, DescribeFailure(Failure(FailureFromErrno(errno), subject, errno)),
              "let the door's user reach the door directory");
    }
    return;
  }
  const char* const forgets = ": the limits count nothing and record nothing";
  if (S_ISLNK(st.st_mode)) {
    r.Wrong(subject, std::string("a symbolic link, which the door never follows") + forgets,
            remove);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    r.Wrong(subject, std::string("not a regular file (failure 75)") + forgets, remove);
    return;
  }
  if (!Can(kHistoryFile, R_OK | W_OK)) {
    r.Wrong(subject, std::string("not readable and writable by this user (failure 70)") + forgets,
            std::string("chmod u+rw ") + kHistoryFile + ", or run the door as the file's owner");
    return;
  }
  if (st.st_nlink > 1) {
    r.Wrong(subject, "has another name (a hard link), so the door records nothing in it",
            "remove the other name, or this one");
    return;
  }
  std::string bytes;
  try {
    bytes = ReadFileBytes(kHistoryFile);
  } catch (const Failure& f) {
    r.Wrong(subject, DescribeFailure(f), "make it readable by the door's user, or " + remove);
    return;
  }
  const HistoryContents c =
      DecodeHistory(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  std::string text;
  if (c.records.empty()) {
    text = "no records";
  } else {
    int64_t oldest = c.records.front().time, newest = oldest;
    size_t counting = 0;
    const int64_t now = clock.UnixTime();
    for (const HistoryRecord& h : c.records) {
      oldest = std::min(oldest, h.time);
      newest = std::max(newest, h.time);
      counting += StillCounts(limits, h, now);
    }
    text = Plural(c.records.size(), "record", "records") + ", oldest " + MomentOf(clock, oldest) +
           ", newest " + MomentOf(clock, newest) + "; " + std::to_string(counting) +
           " within the limits' periods now";
  }
  if (c.unsound) text += "; " + Plural(c.unsound, "damaged record", "damaged records") + " skipped";
  if (c.repeated) text += "; " + Plural(c.repeated, "second copy", "second copies") + " skipped";
  if (c.tornBytes)
    text += "; a torn last record of " + Plural(static_cast<size_t>(c.tornBytes), "byte", "bytes") +
            ", skipped and cut off at the next dial-back";
  r.Fine(subject, text);
}

void CheckLimits(Report& r, const CheckSetting& setting) {
  const std::string subject = "callback limits";
  const LimitSettings limits = LimitsFrom(setting.settings);
  if (!limits.any()) {
    struct stat st {};
    r.Fine(subject, std::string("none set: numbers and callers are not limited, and ") +
                        kHistoryFile + " is not used" +
                        (lstat(kHistoryFile, &st) == 0 ? " (the one here is left alone)" : ""));
    return;
  }
  std::string text;
  if (limits.dial) text = "dial limit " + limits.dial->Text();
  if (limits.caller) text += (text.empty() ? "" : ", ") + ("caller limit " + limits.caller->Text());
  text += limits.mail ? "; the sysop is mailed on each refusal"
                      : "; the sysop is not mailed on a refusal (limit mail = yes would)";
  r.Fine(subject, text);
  RealClock real;
  CheckHistoryFile(r, limits, setting.clock ? *setting.clock : real);
  std::string shown;
  for (bool ansi : {true, false}) {
    const std::string name = DisplayFileName(display::kLimit, ansi);
    if (FileExists(name)) shown += (shown.empty() ? "" : " and ") + name;
  }
  r.Fine(display::kLimit,
         shown.empty() ? "no LIMIT.ANS or LIMIT.TXT: a refused caller sees the door's own line"
                       : shown);
}

}  // namespace

std::string SamplesDir(const std::string& program) {
  namespace fs = std::filesystem;
  if (program.empty()) return "";
  const fs::path prefix = fs::path(program).parent_path().parent_path();
  for (const fs::path& dir :
       {prefix / "share/vouchline", prefix / "share/doc/vouchline/examples"}) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / kBadList, ec)) continue;
    fs::path real = fs::canonical(dir, ec);
    return ec ? dir.string() : real.string();
  }
  return "";
}

int CheckDoorSetup(const std::string& hostDir, const CheckSetting& setting, std::ostream& out) {
  Report r(out);
  try {
    CheckSettings(r, setting);
    CheckLog(r, setting);
    CheckDoorConfig(r);
    ThrowIfEndRequested();
    HostConfig host;
    bool haveHost = CheckHostConfig(r, hostDir, host);
    ThrowIfEndRequested();
    if (haveHost) CheckUserFile(r, hostDir, host);
    ThrowIfEndRequested();
    CheckLists(r, setting.samples);
    ThrowIfEndRequested();
    CheckDisplayFiles(r, setting.samples);
    CheckMailUtility(r, setting.path);
    CheckDoorDirectory(r);
    CheckLockDirectory(r, setting.lockDirs);
    ThrowIfEndRequested();
    CheckLimits(r, setting);
    ThrowIfEndRequested();
    if (haveHost) CheckPort(r, host, setting);
  } catch (const EndRequested&) {
    // Ctrl-C, SIGTERM or a hang-up, also while an open waited in the
    // kernel: what was not looked at is not called fine.
    out << "Stopped: an end signal; nothing more checked\n";
    return 1;
  }
  out << (r.wrong() == 0
              ? "Nothing wrong found.\n"
              : std::to_string(r.wrong()) + " thing" + (r.wrong() == 1 ? "" : "s") + " to fix.\n");
  return r.wrong() == 0 ? 0 : 1;
}

int CheckCommand(const std::vector<std::string>& words, std::ostream& out) {
  std::string tail = CommandTail(words);
  if (tail.empty()) {
    out << kUsage;
    return 2;
  }
  CheckSetting setting;
  const char* path = std::getenv("PATH");
  setting.path = path ? path : "";
  try {
    setting.settings = Settings::Load(ProcessEnvironment(), &setting.settingsProblems);
  } catch (const EndRequested&) {
    out << "Stopped: an end signal; nothing more checked\n";
    return 1;
  }
  setting.names = DeviceNames::FromSettings(setting.settings);
  std::error_code ec;
  setting.samples = SamplesDir(std::filesystem::read_symlink("/proc/self/exe", ec).string());
  // The host's DOS paths resolve through the drives these settings map.
  SetSettings(setting.settings);
  return CheckDoorSetup(HostDirFromTail(tail), setting, out);
}

}  // namespace vl
