// vouchrec's commands, one function each; main() picks one by name.
#pragma once

#include <span>
#include <string>

#include "tools/vouchrec/args.h"
#include "tools/vouchrec/fields.h"

namespace vl::rec {

// Showing (show_commands.cpp).
int ShowHost(const Args& a);
int ShowUser(const Args& a);
int ListUsers(const Args& a);
int ShowCfg(const Args& a);
int ShowMail(const Args& a);
int CompareHost(const Args& a);
int CompareUser(const Args& a);
int Fields(const Args& a);

// Making sample files (make_commands.cpp).
int NewHost(const Args& a);
int NewUsers(const Args& a);
int AddUser(const Args& a);
int NewCfg(const Args& a);

// Changing fields (set_commands.cpp).
int SetHost(const Args& a);
int SetUser(const Args& a);
int SetCfg(const Args& a);

// The callback limits' history (history_commands.cpp).
int ShowHistory(const Args& a);
int ForgetHistory(const Args& a);

// The field of `name` in `table`, or a usage error naming `kind`.
const Field& Lookup(std::span<const Field> table, const std::string& name, const char* kind);
// Stores `value` in the field of `name`; a value that does not fit is a usage error.
void Set(std::span<const Field> table, const char* kind, std::span<uint8_t> rec,
         const std::string& name, const std::string& value);
// Every --FIELD VALUE option, in the order given.
void ApplyOptions(std::span<const Field> table, const char* kind, std::span<uint8_t> rec,
                  const Args& a);

}  // namespace vl::rec
