// The account table as the Users page keeps it: the engine's account rules (server/account_table.h)
// under the page's names, and the lines of its list.
//
// Thread contract: the editor's functions run on the user-interface thread; logins read the table
// at the same time through FindAccount.
#pragma once

#include <string>
#include <vector>

#include "server/account_table.h"

namespace settingsui {

using ::AccountChange;
using ::AccountInUse;
using ::AccountNameToAnsi;
using ::AccountPasswordToAnsi;
using ::AccountSlotFor;
using ::AccountStore;
using ::DeleteAccount;
using ::StoreAccount;

// The list line of one account: "[on]" or "[off]", "R" or "RW", "****" or "none", the name,
// separated by tabs. The password itself never appears.
std::string AccountListLine(const UserAccount& account);

// The lines of the slots in use, in slot order, converted from the code page (at most 254
// characters each).
std::vector<std::u16string> AccountListLines();

}  // namespace settingsui
