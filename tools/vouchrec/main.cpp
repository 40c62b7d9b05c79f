// vouchrec: shows and edits the host records the door reads (CONFIG.SL2,
// USER.SL2) and its own VOUCHLN.CFG, and makes sample ones; shows and
// prunes the callback limits' history VOUCHLN.HIS.
#include <iostream>
#include <string>
#include <vector>

#include "common/info_option.h"
#include "tools/vouchrec/args.h"
#include "tools/vouchrec/commands.h"

namespace vl::rec {
namespace {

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
    "The callback limits' history (VOUCHLN.HIS, in the door directory by default):\n"
    "  history [VOUCHLN.HIS]              every dial-back it remembers\n"
    "  forget NUMBER|USER [VOUCHLN.HIS]   forget a number (seven digits), a user\n"
    "                                     number, or a user name\n"
    "\n"
    "  --help, --version                  this text, or the version\n"
    "\n"
    "A directory in place of a file name means the file of that name in it.\n"
    "Field names are case-blind; dashes are ignored (--upgrade-time-limit).\n";

struct Command {
  const char* name;
  int (*run)(const Args&);
  CommandOptions options;
};

int Run(const std::vector<std::string>& argv) {
  // Options: fields and their table, --record-size, --force, --plain.
  const CommandOptions none{};
  const Command commands[] = {
      {"show-host", ShowHost, none},
      {"show-user", ShowUser, none},
      {"list-users", ListUsers, none},
      {"show-cfg", ShowCfg, none},
      {"show-mail", ShowMail, {{}, nullptr, false, false, true}},
      {"compare-host", CompareHost, none},
      {"compare-user", CompareUser, none},
      {"new-host", NewHost, {HostFields(), "host", false, true, false}},
      {"new-users", NewUsers, {{}, nullptr, true, true, false}},
      {"add-user", AddUser, {UserFields(), "user", false, false, false}},
      {"new-cfg", NewCfg, {DoorFields(), "cfg", false, true, false}},
      {"set-host", SetHost, none},
      {"set-user", SetUser, none},
      {"set-cfg", SetCfg, none},
      {"fields", Fields, none},
      {"history", ShowHistory, none},
      {"forget", ForgetHistory, none},
  };
  if (AnswerInfoOption(argv, "vouchrec", kUsage)) return 0;
  if (argv.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  // "vouchrec CMD --help" asks for the usage as well, and writes nothing.
  if (argv[0] == "help" || argv[0] == "-h" || (argv.size() == 2 && argv[1] == "--help")) {
    std::cout << kUsage;
    return 0;
  }
  for (const Command& c : commands) {
    if (argv[0] == c.name)
      return c.run(
          Parse(c.name, c.options, std::vector<std::string>(argv.begin() + 1, argv.end())));
  }
  throw UsageError("unknown command '" + argv[0] + "' (try --help)");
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
