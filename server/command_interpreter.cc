/*
 * Takes the command line in a session's receive buffer, finds its row in a fixed table, applies
 * that row's login and access gates and calls its handler, whose result tells whether the session
 * goes on (1) or ends (0). Login state lives in the session record: USER clears it and stores a
 * name, PASS checks the password against that name, and the gates read `logged_in` and
 * `access_mode` before later commands run. Logging and the note of the command word come before
 * dispatch, so refused and unrecognised lines leave their trace too. The log name and the command
 * word are written under the session table's lock.
 */
#include "server/command_interpreter.h"

#include <cstring>
#include <iterator>

#include "eventlog/log_queue.h"
#include "fileservice/directory_commands.h"
#include "fileservice/file_times.h"
#include "fileservice/listing.h"
#include "fileservice/machine_listing.h"
#include "fileservice/path_mapping.h"
#include "fileservice/rename_and_size.h"
#include "fileservice/transfers.h"
#include "platform/ascii_text.h"
#include "platform/codepage.h"
#include "platform/sound.h"
#include "platform/wide_string.h"
#include "server/data_port_commands.h"
#include "server/feature_commands.h"
#include "server/login_limits.h"
#include "server/refusals.h"
#include "server/session_table.h"
#include "server/settings.h"
#include "server/tls_commands.h"
#include "session/replies.h"
#include "session/reply_codes.h"
#include "session/reply_text.h"
#include "session/server_log.h"
#include "session/session.h"

namespace {

// The help text as it has always read (it also names XCWD and XCUP, which are not recognised),
// between the first and last lines of a multi-line reply.
constexpr const char* kHelpLines[] = {
    "The following commands are recognized (* =>'s unimplemented):",
    " USER    PORT    STOR    MSAM*   RNTO    NLST    MKD     CDUP ",
    " PASS    PASV    APPE*   MRSQ*   ABOR*   SITE*   XMKD    XCUP ",
    " ACCT*   TYPE    MLFL*   MRCP*   DELE    SYST    RMD     STOU* ",
    " SMNT*   STRU*   MAIL*   ALLO*   CWD     STAT*   XRMD    SIZE ",
    " REIN*   MODE*   MSND*   REST*   XCWD    HELP    PWD     MDTM* ",
    " QUIT    RETR    MSOM*   RNFR    LIST    NOOP    XPWD",
    "Help OK.",
};

constexpr size_t kLoggedLineLimit = 80;  // shorter lines are logged
constexpr size_t kCommandWordBytes = 8;
constexpr size_t kLogUserNameLimit = 39;  // shorter user names are shown in the user log

constexpr char kAccessRefusal[] = "Operation not permitted.";

// Copies `src` into a field of `cap` bytes, cut at a character boundary when it is longer.
void CopyField(char* dst, size_t cap, const char* src) {
  // `cap - 1` keeps one byte for the terminator, so `cap` must be at least 1. An empty `src` gives
  // an empty field.
  const size_t length = platform::AnsiBoundary(src, cap - 1);
  std::memcpy(dst, src, length);
  dst[length] = 0;
}

// Only the start of the name counts, in either case, so "Anonymous" and "anonymous1" both qualify.
// The setting is read anew on each call: when it is switched off between USER and PASS, the PASS
// is checked as an ordinary account.
bool QualifiesAsAnonymous(const char* user) {
  return LoadSetting(ServerSettings.anonym) != 0 &&
         platform::AsciiStartsWithIgnoreCase(user, "anonymous");
}

void SetLogUserName(FtpSession* s, const char* name) {
  platform::CriticalSectionLock lock(SessionTableLock);
  // The copy has no bound of its own, so the callers keep the name short: "anonymous", or a user
  // name of at most 38 bytes plus its terminator.
  std::strcpy(s->log_user_name, name);
}

int HandleQuit(FtpSession* s, const char*) {
  // The slot is free before the client reads the 221, which may connect again as soon as it has.
  LeaveSessionTable(s);
  SendReply(s, reply::kClosingControlConnection, "Goodbye");
  // The record is still in use after it has left the session table, for the reply and for these
  // fields, so leaving the table must not release it.
  s->logged_in = 0;
  s->access_mode = 0;
  s->user_name[0] = 0;
  return 0;
}

// A USER ends the login the session had: until a PASS succeeds it has no access, so a failed
// login under another name never goes on with the earlier account's rights.
int HandleUser(FtpSession* s, const char* argument) {
  if (RefuseLoginInClear(s)) return 1;
  s->logged_in = 0;
  s->access_mode = 0;
  CopyField(s->user_name, kUserFieldBytes, argument);
  // "USER " with nothing after it still matches its row and arrives here as an empty argument.
  if (s->user_name[0] == 0) {
    SendLoginRefusal(s);
    return 1;
  }
  if (QualifiesAsAnonymous(s->user_name)) {
    SendReply(s, reply::kNeedPassword,
              "Guest login ok, send your complete e-mail address as password.");
    SetLogUserName(s, "anonymous");
    return 1;
  }
  SendReply(s, reply::kNeedPassword,
            ReplyText(s).Add("Password required for ").Add(s->user_name).Add(".").text());
  // A name of 39 bytes or more is not cut to fit; the log name then stays as it was.
  if (std::strlen(s->user_name) < kLogUserNameLimit) SetLogUserName(s, s->user_name);
  return 1;
}

// Relies on the name a previous USER left in the session. A guest is let in whatever the argument
// is, with `access_mode` 1. For an account this function sets only `logged_in`; FindAccount is
// handed the session as well as the name and password.
int HandlePass(FtpSession* s, const char* argument) {
  if (RefuseLoginInClear(s)) return 1;
  if (QualifiesAsAnonymous(s->user_name)) {
    s->logged_in = 1;
    NoteLoggedIn(s);
    s->access_mode = 1;
    SendReply(s, reply::kLoggedIn, "Guest login ok");
    return 1;
  }
  CopyField(s->password, kUserFieldBytes, argument);
  const int found = FindAccount(s, s->user_name, s->password);
  // The password is needed no longer than the check.
  std::memset(s->password, 0, sizeof(s->password));
  if (found) {
    SendReply(s, reply::kLoggedIn,
              ReplyText(s).Add("User ").Add(s->user_name).Add(" logged in.").text());
    s->logged_in = 1;
    NoteLoggedIn(s);
    return 1;
  }
  // Guessing costs the client: a pause before each refusal, and a few refusals per connection.
  PauseAfterFailedLogin(ServerStopEvent);
  SendReply(s, reply::kNotLoggedIn, "Not logged in, user or password incorrect");
  platform::PlayExclamationSound();
  // The count belongs to the session, and neither a new USER nor a successful PASS resets it here.
  // The refusal that brings it to the limit is still sent before the 0 ends the session.
  if (++s->failed_logins < kFailedLoginsPerSession) return 1;
  LogSessionMessage(s, u"connection closed after %d failed logins", kFailedLoginsPerSession);
  return 0;
}

// With or without an argument ("HELP SITE"), the same list.
int HandleHelp(FtpSession* s, const char*) {
  SendMultilineReply(s, reply::kHelpText, kHelpLines, std::size(kHelpLines));
  return 1;
}

int HandleSyst(FtpSession* s, const char*) {
  SendReply(s, reply::kSystemType, "Windows Mobile - Brivo FTP Server");
  return 1;
}

int HandleNoop(FtpSession* s, const char*) {
  SendReply(s, reply::kCommandOk, "OK");
  return 1;
}

int HandlePwd(FtpSession* s, const char*) {
  // The directory in the code page, with slashes; the root (empty path) shows as "/".
  char16_t shown[kPathUnits];
  // The slashes are changed in a copy, because the session's own path keeps its backslashes:
  // "\Docs\Music" is shown as "/Docs/Music".
  platform::WideCopy(shown, kPathUnits, s->current_directory);
  if (shown[0] == 0) platform::WideCopy(shown, kPathUnits, u"/");
  for (char16_t* p = shown; *p != 0; ++p) {
    if (*p == u'\\') *p = u'/';
  }
  // Room for four code-page bytes per UTF-16 unit.
  char narrow[kPathUnits * 4];
  platform::WideToAnsi(shown, narrow, sizeof(narrow));
  SendReply(s, reply::kPathName,
            ReplyText(s).Add("\"").Add(narrow).Add("\" is current directory.").text());
  return 1;
}

int HandleTypeI(FtpSession* s, const char*) {
  s->transfer_type = 1;
  SendReply(s, reply::kCommandOk, "Type set to I");
  return 1;
}

int HandleTypeA(FtpSession* s, const char*) {
  s->transfer_type = 0;
  SendReply(s, reply::kCommandOk, "Type set to A");
  return 1;
}

using M = CommandRow::Match;

// Case counts in both kinds of match. An exact row takes no argument: "QUIT now" does not match
// "QUIT". A prefix row whose word ends in a blank needs that blank, so a bare "USER" is
// unrecognised, while "LIST" matches with or without an argument.
bool Matches(const CommandRow& row, const char* line) {
  if (row.match == M::kExact) return std::strcmp(line, row.word) == 0;
  return std::strncmp(line, row.word, std::strlen(row.word)) == 0;
}

void LogLine(const FtpSession* s, const char* line) {
  const size_t length = std::strlen(line);
  // A line of 80 bytes or more is left out entirely rather than shortened.
  if (length >= kLoggedLineLimit) return;
  // The log gets the bare word, without the password that follows it.
  if (std::strncmp(line, "PASS ", 5) == 0) {
    LogSessionMessage(s, u"PASS ");
    return;
  }
  LogAnsiText(s, line, length);
}

// Keeps the first word of the line in the session, "STOR" for "STOR a.txt". The field needs nine
// bytes, eight for the word and one for the terminator. The line's own terminator also ends the
// loop, so an empty line gives an empty word.
void RecordCommandWord(FtpSession* s, const char* line) {
  platform::CriticalSectionLock lock(SessionTableLock);
  size_t n = 0;
  // A byte that reads as 32 or less when signed (blanks, controls, 128 and above) ends the word.
  while (n < kCommandWordBytes && (static_cast<signed char>(line[n]) > 32)) {
    s->command_word[n] = line[n];
    ++n;
  }
  s->command_word[n] = 0;
}

// Declared ahead because ExecuteCommand calls it, but defined below the table: the header gives
// the array no length, and a range-based for needs it.
int RunCommand(FtpSession* session, const char* line);

}  // namespace

// The first matching row wins, so a word that begins another row's word must stand after the
// longer one. The flags are, in order, needs_login, needs_access and access_first. With the last
// one set, as for MKD and XMKD, a client without access is told "Operation not permitted." even
// before it has logged in; for STOR the same client gets the login refusal.
const CommandRow kCommandTable[] = {
    {M::kExact, "QUIT", false, false, false, HandleQuit},
    {M::kPrefix, "USER ", false, false, false, HandleUser},
    {M::kPrefix, "PASS ", false, false, false, HandlePass},
    {M::kPrefix, "HELP", false, false, false, HandleHelp},
    {M::kPrefix, "SYST", false, false, false, HandleSyst},
    {M::kPrefix, "NOOP", false, false, false, HandleNoop},
    {M::kPrefix, "SIZE ", true, false, false, ReplyFileSize},
    {M::kPrefix, "RNFR ", true, true, false, RenameFrom},
    {M::kPrefix, "RNTO ", true, true, false, RenameTo},
    {M::kPrefix, "PORT ", true, false, false, HandlePort},
    {M::kExact, "PWD", true, false, false, HandlePwd},
    {M::kExact, "XPWD", true, false, false, HandlePwd},
    {M::kPrefix, "CDUP", true, false, false, ChangeToParentDirectory},
    {M::kPrefix, "CWD ", true, false, false, ChangeDirectory},
    {M::kPrefix, "PASV", true, false, false, HandlePasv},
    {M::kPrefix, "EPRT ", true, false, false, HandleEprt},
    {M::kExact, "EPSV", true, false, false, HandleEpsv},
    {M::kPrefix, "EPSV ", true, false, false, HandleEpsvArgument},
    {M::kPrefix, "LIST", true, false, false, ListLong},
    {M::kPrefix, "NLST", true, false, false, ListNames},
    {M::kPrefix, "RETR ", true, false, false, RetrieveFile},
    {M::kPrefix, "STOR ", true, true, false, StoreFile},
    {M::kExact, "TYPE I", true, false, false, HandleTypeI},
    {M::kExact, "TYPE A", true, false, false, HandleTypeA},
    {M::kPrefix, "XMKD ", true, true, true, MakeDirectoryX},
    {M::kPrefix, "MKD ", true, true, true, MakeDirectory},
    {M::kPrefix, "XRMD ", true, true, false, RemoveDirectoryX},
    {M::kPrefix, "RMD ", true, true, false, RemoveDirectory},
    {M::kPrefix, "DELE ", true, true, false, DeleteFile},
    {M::kPrefix, "REST ", true, false, false, SetRestartOffset},
    {M::kPrefix, "APPE ", true, true, false, AppendFile},
    {M::kPrefix, "MDTM ", true, false, false, ReplyModificationTime},
    {M::kPrefix, "MFMT ", true, true, false, SetModificationTime},
    {M::kPrefix, "MLSD", true, false, false, ListMachineDirectory},
    {M::kPrefix, "MLST", true, false, false, ListMachineEntry},
    {M::kExact, "FEAT", false, false, false, HandleFeat},
    {M::kPrefix, "OPTS ", false, false, false, HandleOpts},
    {M::kPrefix, "AUTH ", false, false, false, HandleAuth},
    {M::kPrefix, "PBSZ ", false, false, false, HandlePbsz},
    {M::kPrefix, "PROT ", false, false, false, HandleProt},
    {M::kExact, "CCC", false, false, false, HandleCcc},
};
// Users of the header see an array of unknown length and cannot take its size themselves.
const size_t kCommandTableSize = sizeof(kCommandTable) / sizeof(kCommandTable[0]);

int ExecuteCommand(FtpSession* session) {
  const char* line = session->receive_buffer;
  LogLine(session, line);
  RecordCommandWord(session, line);
  PrepareTlsForCommand(session);
  // A REST holds for the command right after it alone.
  const bool restart = std::strncmp(line, "REST ", 5) == 0;
  // The result is held back so that the restart offset is cleared only after the handler has run
  // and could use it. Any line that does not begin with "REST " clears it, including a refused or
  // unrecognised one.
  const int result = RunCommand(session, line);
  if (!restart) {
    session->restart_set = false;
    session->restart_offset = 0;
  }
  return result;
}

namespace {

int RunCommand(FtpSession* session, const char* line) {
  for (const CommandRow& row : kCommandTable) {
    if (!Matches(row, line)) continue;
    if (row.access_first && session->access_mode == 0) {
      SendReply(session, reply::kNotPermitted, kAccessRefusal);
      return 1;
    }
    if (row.needs_login && session->logged_in == 0) {
      SendLoginRefusal(session);
      return 1;
    }
    if (row.needs_access && session->access_mode == 0) {
      SendReply(session, reply::kNotPermitted, kAccessRefusal);
      return 1;
    }
    // The argument points into the receive buffer and is not a copy. "CWD docs" skips four bytes
    // and passes "docs"; "LIST docs" matches a word without a blank and passes " docs", blank
    // included. Exact rows pass the whole line.
    const char* argument = line + (row.match == M::kPrefix ? std::strlen(row.word) : 0);
    return row.handler(session, argument);
  }
  return ReplyUnrecognizedCommand(session);
}

}  // namespace
