#include "settingsui/account_table.h"

#include <cstring>

#include "platform/codepage.h"

namespace settingsui {
namespace {

constexpr size_t kListLineUnits = 255;  // 254 characters and the terminator

void CopyTable(UserAccount (&table)[kAccountSlots]) {
  for (int i = 0; i < kAccountSlots; ++i) CopyAccount(i, &table[i]);
}

}  // namespace

std::string AccountListLine(const UserAccount& account) {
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

int AccountSlotFor(const char* name) {
  UserAccount table[kAccountSlots];
  CopyTable(table);
  for (int i = 0; i < kAccountSlots; ++i) {
    if (table[i].id[0] != 0 && std::strcmp(table[i].id, name) == 0) return i;
  }
  for (int i = 0; i < kAccountSlots; ++i) {
    if (table[i].id[0] == 0) return i;
  }
  return kNoSlot;
}

bool AccountNameToAnsi(std::u16string_view name, char (&id)[kAccountNameBytes]) {
  bool complete = false;
  platform::WideToAnsi(name, id, kAccountNameBytes, &complete);
  if (!complete) id[0] = 0;
  return complete;
}

bool AccountPasswordToAnsi(std::u16string_view password, std::string* narrow) {
  char buffer[kPasswordBytes + 1];
  bool complete = false;
  size_t n = platform::WideToAnsi(password, buffer, sizeof(buffer), &complete);
  narrow->assign(complete ? buffer : "", complete ? n : 0);
  std::memset(buffer, 0, sizeof(buffer));
  return complete;
}

AccountStore StoreAccount(const AccountChange& change) {
  const int slot = AccountSlotFor(change.name.c_str());
  if (slot == kNoSlot) return AccountStore::kTableFull;
  UserAccount account;
  if (!change.password.empty()) {
    if (!SetAccountPassword(&account, change.password.c_str())) return AccountStore::kNoDigest;
  } else if (change.kept_digest.size() < sizeof(account.passwd)) {
    std::memcpy(account.passwd, change.kept_digest.c_str(), change.kept_digest.size() + 1);
  }
  std::strncpy(account.id, change.name.c_str(), kAccountNameBytes - 1);
  account.rw = change.rw;
  account.enabled = change.enabled;
  SetAccount(slot, account);
  return AccountStore::kStored;
}

bool AccountInUse(int position) {
  if (position < 0 || position >= kAccountSlots) return false;
  UserAccount account;
  CopyAccount(position, &account);
  return account.id[0] != 0;
}

bool DeleteAccount(int position) {
  if (!AccountInUse(position)) return false;
  UserAccount table[kAccountSlots];
  CopyTable(table);
  for (int i = position; i + 1 < kAccountSlots; ++i) table[i] = table[i + 1];
  table[kAccountSlots - 1] = UserAccount{};
  table[kAccountSlots - 1].rw = 0;
  SetAccounts(table);
  return true;
}

}  // namespace settingsui
