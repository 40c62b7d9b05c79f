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

// One row per command: adding one is a row here and its function.
struct Command {
  const char* name;
  const char* usage;  // the words after the name, and what it does
  int (*run)(const Args&);
  CommandOptions options = {};
};

struct Section {
  const char* title;  // "" for none
  std::vector<Command> commands;
};

// Options: fields and their table, --record-size, --force, --plain.
const std::vector<Section>& Sections() {
  static const std::vector<Section> sections = {
      {"Show the records the door uses:",
       {
           {"show-host", "CONFIG.SL2               the host session record", ShowHost},
           {"show-user", "USER.SL2 N               user record N", ShowUser},
           {"list-users", "USER.SL2                every record, one line each", ListUsers},
           {"show-cfg", "VOUCHLN.CFG               the door's settings", ShowCfg},
           {"show-mail",
            "FILE [--plain]           a mail with the host's colour codes",
            ShowMail,
            {{}, nullptr, false, false, true}},
           {"compare-host", "OLD NEW               two CONFIG.SL2 side by side", CompareHost},
           {"compare-user", "OLD NEW N             record N of two USER.SL2 side by side",
            CompareUser},
       }},
      {"Make sample files (an existing file is kept unless --force is given):",
       {
           {"new-host",
            "CONFIG.SL2 [--FIELD VALUE]...",
            NewHost,
            {HostFields(), "host", false, true, false}},
           {"new-users", "USER.SL2 [--record-size N]", NewUsers, {{}, nullptr, true, true, false}},
           {"add-user",
            "USER.SL2 NAME [ACCESS [ACCESS2]] [--FIELD VALUE]...",
            AddUser,
            {UserFields(), "user", false, false, false}},
           {"new-cfg",
            "VOUCHLN.CFG [--FIELD VALUE]...",
            NewCfg,
            {DoorFields(), "cfg", false, true, false}},
       }},
      {"Change fields:",
       {
           {"set-host", "CONFIG.SL2 FIELD VALUE [FIELD VALUE]...", SetHost},
           {"set-user", "USER.SL2 N FIELD VALUE [FIELD VALUE]...", SetUser},
           {"set-cfg", "VOUCHLN.CFG FIELD VALUE [FIELD VALUE]...", SetCfg},
       }},
      {"",
       {
           {"fields", "FILE-KIND                   the field names of host, user or cfg", Fields},
       }},
      {"The callback limits' history (VOUCHLN.HIS, in the door directory by default):",
       {
           {"history", "[VOUCHLN.HIS]              every dial-back it remembers", ShowHistory},
           {"forget", "NUMBER|USER [VOUCHLN.HIS]   forget a number, a user number or name",
            ForgetHistory},
       }},
  };
  return sections;
}

std::string Usage() {
  std::string usage = "Usage: vouchrec COMMAND ...\n";
  for (const Section& section : Sections()) {
    usage += "\n";
    if (*section.title) usage += std::string(section.title) + "\n";
    for (const Command& c : section.commands)
      usage += "  " + std::string(c.name) + " " + c.usage + "\n";
  }
  return usage +
         "\n"
         "  --help, --version                  this text, or the version\n"
         "\n"
         "A directory in place of a file name means the file of that name in it.\n"
         "Field names are case-blind; dashes are ignored (--upgrade-time-limit).\n";
}

int Run(const std::vector<std::string>& argv) {
  const std::string usage = Usage();
  if (AnswerInfoOption(argv, "vouchrec", usage)) return 0;
  if (argv.empty()) {
    std::cerr << usage;
    return 2;
  }
  // "vouchrec CMD --help" asks for the usage as well, and writes nothing.
  if (argv[0] == "help" || argv[0] == "-h" || (argv.size() == 2 && argv[1] == "--help")) {
    std::cout << usage;
    return 0;
  }
  for (const Section& section : Sections())
    for (const Command& c : section.commands)
      if (argv[0] == c.name)
        return c.run(
            Parse(c.name, c.options, std::vector<std::string>(argv.begin() + 1, argv.end())));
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
