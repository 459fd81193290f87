/*
 * Looks up, stores and deletes accounts by searching a local copy of the table and writing the
 * result back in a single call. A store fills one complete record before it touches its slot,
 * while a delete shifts the copy and replaces the whole table. StoreAccount takes text already in
 * the code page, so the two conversions come before it.
 */
#include "server/account_table.h"

#include <cstring>

#include "platform/codepage.h"
#include "session/session.h"

// The login cuts a password to kUserFieldBytes - 1 bytes, so a longer one stored here could not be
// typed in full.
static_assert(kAccountPasswordBytes == kUserFieldBytes - 1, "a password fills the login's field");

namespace {

// The slot in use bearing `name` in `table`, or kNoAccountSlot.
int SlotBearing(const UserAccount (&table)[kAccountSlots], const char* name) {
  for (int i = 0; i < kAccountSlots; ++i) {
    // An empty id marks a free slot, so an empty name matches nothing.
    if (table[i].id[0] != 0 && std::strcmp(table[i].id, name) == 0) return i;
  }
  return kNoAccountSlot;
}

}  // namespace

int FindAccountSlot(const char* name) {
  UserAccount table[kAccountSlots];
  CopyAccounts(table);
  return SlotBearing(table, name);
}

int AccountSlotFor(const char* name) {
  UserAccount table[kAccountSlots];
  CopyAccounts(table);
  const int existing = SlotBearing(table, name);
  if (existing != kNoAccountSlot) return existing;
  for (int i = 0; i < kAccountSlots; ++i) {
    if (table[i].id[0] == 0) return i;
  }
  return kNoAccountSlot;
}

bool AccountNameToAnsi(std::u16string_view name, char (&id)[kAccountNameBytes]) {
  bool complete = false;
  platform::WideToAnsi(name, id, kAccountNameBytes, &complete);
  // A cut name could equal another account's, so no part of it is kept.
  if (!complete) id[0] = 0;
  return complete;
}

bool AccountPasswordToAnsi(std::u16string_view password, std::string* narrow) {
  char buffer[kAccountPasswordBytes + 1];
  bool complete = false;
  size_t n = platform::WideToAnsi(password, buffer, sizeof(buffer), &complete);
  narrow->assign(complete ? buffer : "", complete ? n : 0);
  std::memset(buffer, 0, sizeof(buffer));
  return complete;
}

AccountStore StoreAccount(const AccountChange& change) {
  const int slot = AccountSlotFor(change.name.c_str());
  if (slot == kNoAccountSlot) return AccountStore::kTableFull;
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
  CopyAccounts(table);
  // Deleting position 2 copies slots 3 to 9 onto 2 to 8; the last slot is then cleared, or its
  // account would appear twice.
  for (int i = position; i + 1 < kAccountSlots; ++i) table[i] = table[i + 1];
  table[kAccountSlots - 1] = UserAccount{};
  table[kAccountSlots - 1].rw = 0;
  SetAccounts(table);
  return true;
}
