// What the control window's user log shows of the live sessions, copied out of the session table:
// the window reads the sessions through this alone, never their records or the table's lock.
//
// Thread contract: any thread.
#pragma once

#include <vector>

#include "platform/socket_address.h"

// The three texts the user log shows of one live session.
struct UserLogEntry {
  char user_name[40];
  char command_word[20];
  char client_address[platform::kAddressTextBytes];
};

// The texts of every live session, in slot order, copied under SessionTableLock.
std::vector<UserLogEntry> CopyUserLogEntries();
