/*
 * Takes a snapshot of the live sessions' display texts, so that a caller can use them after the
 * session table's lock is released.
 */
#include "server/user_log.h"

#include <cstring>

#include "server/session_table.h"
#include "session/session.h"

// Each memcpy below takes its size from the entry's field; a smaller session field would be read
// past its end.
static_assert(sizeof(UserLogEntry::user_name) == sizeof(FtpSession::log_user_name));
static_assert(sizeof(UserLogEntry::command_word) == sizeof(FtpSession::command_word));
static_assert(sizeof(UserLogEntry::client_address) == sizeof(FtpSession::client_address));

std::vector<UserLogEntry> CopyUserLogEntries() {
  std::vector<UserLogEntry> entries;
  // Reserving before the lock is taken keeps this allocation out of the locked section.
  entries.reserve(kSessionSlots);
  platform::CriticalSectionLock lock(SessionTableLock);
  for (const FtpSession* session : SessionTable) {
    if (session == nullptr) continue;
    UserLogEntry& entry = entries.emplace_back();
    std::memcpy(entry.user_name, session->log_user_name, sizeof entry.user_name);
    std::memcpy(entry.command_word, session->command_word, sizeof entry.command_word);
    std::memcpy(entry.client_address, session->client_address, sizeof entry.client_address);
  }
  return entries;
}
