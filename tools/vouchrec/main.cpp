// vouchrec: shows and edits the host records the door reads (CONFIG.SL2,
// USER.SL2) and its own VOUCHLN.CFG, and makes sample ones.
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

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
    "A directory in place of a file name means the file of that name in it.\n"
    "Field names are case-blind; dashes are ignored (--upgrade-time-limit).\n";

int Run(const std::vector<std::string>& argv) {
  using Command = std::function<int(const Args&)>;
  const std::map<std::string, Command> commands = {
      {"show-host", ShowHost},       {"show-user", ShowUser}, {"list-users", ListUsers},
      {"show-cfg", ShowCfg},         {"show-mail", ShowMail}, {"compare-host", CompareHost},
      {"compare-user", CompareUser}, {"new-host", NewHost},   {"new-users", NewUsers},
      {"add-user", AddUser},         {"new-cfg", NewCfg},     {"set-host", SetHost},
      {"set-user", SetUser},         {"set-cfg", SetCfg},     {"fields", Fields},
  };
  if (argv.empty() || argv[0] == "help" || argv[0] == "--help" || argv[0] == "-h") {
    (argv.empty() ? std::cerr : std::cout) << kUsage;
    return argv.empty() ? 2 : 0;
  }
  auto it = commands.find(argv[0]);
  if (it == commands.end()) throw UsageError("unknown command '" + argv[0] + "' (try --help)");
  return it->second(Parse(std::vector<std::string>(argv.begin() + 1, argv.end())));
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
