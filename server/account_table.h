// The account table's rules, kept by every editor of it (the settings sheet and vorsendctl): the
// slots in use lie together from slot 0, no two of them bear the same name, a name takes at most
// 39 bytes and a password at most 127 in the code page, and every change reaches the table in one
// step, so that a login running at the same time sees each account either before or after the
// change, never half of it.
//
// Thread contract: the editor's functions run on one thread at a time; logins read the table at
// the same time through FindAccount.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/settings.h"

inline constexpr int kNoAccountSlot = -1;
// The longest password a client can send (the login's field), in the code page.
inline constexpr size_t kAccountPasswordBytes = 127;

// The slot in use bearing exactly `name` (case counts), or kNoAccountSlot.
int FindAccountSlot(const char* name);

// The slot a store of `name` goes to: the slot in use bearing exactly that name, otherwise the
// first free slot; kNoAccountSlot when all ten are in use by other names.
int AccountSlotFor(const char* name);

// `name` in the code page into `id`; false, with `id` empty, when its code-page form needs more
// than the 39 bytes of the field. Characters the code page lacks become its default character.
bool AccountNameToAnsi(std::u16string_view name, char (&id)[kAccountNameBytes]);
// The same for a password, at most kAccountPasswordBytes.
bool AccountPasswordToAnsi(std::u16string_view password, std::string* narrow);

// One change of an account, in the code page.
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
