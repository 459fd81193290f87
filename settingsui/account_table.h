// The account table as the Users page keeps it: the slots in use lie together from slot 0, no two
// of them bear the same name, and every change reaches the table in one step, so that a login
// running at the same time sees each account either before or after the change, never half of it.
//
// Thread contract: the editor's functions run on the user-interface thread; logins read the table
// at the same time through FindAccount.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/settings.h"
#include "session/session.h"

namespace settingsui {

inline constexpr int kNoSlot = -1;
// The longest password a client can send (the login's field), in the code page.
inline constexpr size_t kPasswordBytes = kUserFieldBytes - 1;

// The list line of one account: "[on]" or "[off]", "R" or "RW", "****" or "none", the name,
// separated by tabs. The password itself never appears.
std::string AccountListLine(const UserAccount& account);

// The lines of the slots in use, in slot order, converted from the code page (at most 254
// characters each).
std::vector<std::u16string> AccountListLines();

// The slot a store of `name` goes to: the slot in use bearing exactly that name, otherwise the
// first free slot; kNoSlot when all ten are in use by other names.
int AccountSlotFor(const char* name);

// `name` in the code page into `id`; false, with `id` empty, when its code-page form needs more
// than the 39 bytes of the field. Characters the code page lacks become its default character.
bool AccountNameToAnsi(std::u16string_view name, char (&id)[kAccountNameBytes]);
// The same for a typed password, at most kPasswordBytes.
bool AccountPasswordToAnsi(std::u16string_view password, std::string* narrow);

// One confirmed account dialog, in the code page.
struct AccountChange {
  std::string name;
  std::string password;     // as typed; empty keeps `kept_digest`
  std::string kept_digest;  // the stored password of the account opened for editing, or empty
  int32_t rw = 1;
  int32_t enabled = 1;
};

enum class AccountStore { kStored, kTableFull, kNoDigest };

// Stores the change into the slot AccountSlotFor chooses, with the typed password as its digest.
// kTableFull and kNoDigest change nothing.
AccountStore StoreAccount(const AccountChange& change);

// Removes the account in `position` and moves the ones after it up; false, changing nothing, when
// the slot is free or the position is not a slot.
bool DeleteAccount(int position);

// Whether `position` is a slot in use.
bool AccountInUse(int position);

}  // namespace settingsui
