/*
 * Formats the accounts as tab-separated narrow lines, then widens each for the list.
 */
#include "settingsui/account_table.h"

#include "platform/codepage.h"

namespace settingsui {
namespace {

constexpr size_t kListLineUnits = 255;  // 254 characters and the terminator

}  // namespace

std::string AccountListLine(const UserAccount& account) {
  // An enabled read-only account "bob" without a password gives "[on]", "R", "none", "bob".
  std::string line = account.enabled != 0 ? "[on]" : "[off]";
  line += account.rw != 0 ? "\tRW\t" : "\tR\t";
  line += account.passwd[0] != 0 ? "****\t" : "none\t";
  line += account.id;
  return line;
}

std::vector<std::u16string> AccountListLines() {
  std::vector<std::u16string> lines;
  for (int i = 0; i < kAccountSlots; ++i) {
    UserAccount account;
    CopyAccount(i, &account);
    if (account.id[0] == 0) continue;
    char16_t wide[kListLineUnits];
    platform::AnsiToWide(AccountListLine(account), wide, kListLineUnits);
    lines.emplace_back(wide);
  }
  return lines;
}

}  // namespace settingsui
