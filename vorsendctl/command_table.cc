/*
 * Holds the constant table that ties each command word to its operand limits, options, help and
 * function, with a lookup by word and the call that runs the chosen entry. The parser stores a
 * pointer to an entry in the command line, and RunCtlCommand later calls through it.
 */
#include "vorsendctl/command_table.h"

#include "vorsendctl/commands.h"
#include "vorsendctl/tls_command.h"

namespace {

// The parser has already checked the value against "on|off", so anything but "on" is "off" here.
// Without the option `anonymous` stays unset, which is different from false.
constexpr CtlOption kInitOptions[] = {
    {"--anonymous", "on|off",
     [](CtlCommandLine& line, std::string_view value) { line.anonymous = value == "on"; }},
};
constexpr CtlOption kUserAddOptions[] = {
    {"--read-only", nullptr, [](CtlCommandLine& line, std::string_view) { line.read_only = true; }},
    {"--disabled", nullptr, [](CtlCommandLine& line, std::string_view) { line.disabled = true; }},
};

// The usage lists the commands in this order. Options of an entry whose `dash_operands` is true
// would not be looked at, so get and set have none.
constexpr CtlCommandEntry kCommands[] = {
    {"init", "", 0, 0, kInitOptions, false,
     "write a hive with the defaults when there is none (anonymous login\n"
     "as --anonymous says); says nothing when a hive exists",
     RunInit},
    {"users",
     "",
     0,
     0,
     {},
     false,
     "the accounts: name, enabled or disabled, RW or R (read-only),\n"
     "password, no password (none set yet: it cannot log in) or any\n"
     "password (an empty one written by hand: any password logs in)",
     RunUsers},
    {"useradd", "NAME", 1, 1, kUserAddOptions, false,
     "add an account; it logs in once passwd has set a password", RunUserAdd},
    {"passwd",
     "NAME",
     1,
     1,
     {},
     false,
     "set the password: the first line of standard input, or typed\n"
     "twice on a terminal",
     RunPasswd},
    {"userdel", "NAME", 1, 1, {}, false, "remove an account", RunUserDel},
    {"get", "[SETTING]", 0, 1, {}, true, "SETTING=VALUE lines", RunGet},
    {"set", "SETTING VALUE", 2, 2, {}, true, "change a setting", RunSet},
    {"status",
     "",
     0,
     0,
     {},
     false,
     "which program holds the device directory, and FTP over TLS with\n"
     "its certificate's fingerprint",
     RunStatus},
    {"tls",
     "[show | new | import CERT KEY]",
     0,
     3,
     {},
     false,
     "the certificate of FTP over TLS: show it, make a new self-signed\n"
     "one, or take an administrator's chain and key (checked to match)",
     RunTls},
};

}  // namespace

std::span<const CtlCommandEntry> CtlCommands() { return kCommands; }

// The entry lives as long as the program, so the pointer can be kept.
const CtlCommandEntry* FindCtlCommand(std::string_view word) {
  for (const CtlCommandEntry& entry : kCommands) {
    if (word == entry.word) return &entry;
  }
  return nullptr;
}

// `line.command` must not be null, so a refused line or one asking for help must not come here.
int RunCtlCommand(const CtlCommandLine& line) { return line.command->run(line); }
