/*
 * Carries out the commands on the hive and turns each outcome into an exit status. Commands that
 * only read load the hive and print from it; those that change it go through a HiveChange: Begin,
 * then the checks and changes, then Commit. A refusal on the way returns before Commit, so nothing
 * is written. RunStatus needs no hive of its own accord and asks who is using the device directory
 * instead.
 */
#include "vorsendctl/commands.h"

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/device.h"
#include "platform/device_lock.h"
#include "platform/filesystem.h"
#include "platform/password_hash.h"
#include "platform/program_face.h"
#include "platform/wide_string.h"
#include "server/account_table.h"
#include "server/setting_rules.h"
#include "server/settings.h"
#include "vorsendctl/hive.h"
#include "vorsendctl/password.h"
#include "vorsendctl/settings.h"
#include "vorsendctl/text.h"
#include "vorsendctl/tls_command.h"

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;

using platform::QuotedText;
using platform::ShownName;

// Reports and gives the exit status in one step, so that a command can leave with `return
// Refuse(...)`.
int Refuse(const std::string& why) {
  platform::ReportToOperator(why);
  return kRefused;
}

// One line of output; the tabs between columns stay, every other control character (of a path
// from the command line, say) is escaped.
void Say(const std::string& line) {
  std::string shown;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    // Without a further tab the count is npos less `start`, which substr cuts to the end of the
    // line. "bob\tenabled" is escaped as "bob" and "enabled" with the tab put back between them.
    shown += platform::EscapedText(std::string_view(line).substr(start, tab - start));
    if (tab == std::string::npos) break;
    shown += '\t';
    start = tab + 1;
  }
  std::printf("%s\n", shown.c_str());
  // Flushed at once, so that the line is out before whatever the command does next, also when the
  // output is a pipe or a file.
  std::fflush(stdout);
}

// Commits `change` and says `done`; 0, or 1 with the reason.
int Commit(HiveChange& change, const std::string& done) {
  std::string error;
  return change.Commit(done, &error) ? kDone : Refuse(error);
}

}  // namespace

// A hive that exists is left as it is, silently: the service runs init before every start.
int RunInit(const CtlCommandLine& line) {
  // Tested before Begin, so that an existing hive gives 0 even where Begin would refuse.
  if (CtlHiveExists()) return kDone;
  HiveChange change;
  std::string refusal;
  if (!change.Begin(&refusal)) return Refuse(refusal);
  if (CtlHiveExists()) return kDone;  // made by another program meanwhile
  std::string done = "wrote " + CtlHivePath() + " with the defaults";
  if (line.anonymous.has_value()) {
    StoreSetting(ServerSettings.anonym, *line.anonymous ? 1 : 0);
  }
  // Read back rather than taken from the option, so the message is also right when --anonymous was
  // not given and the default stands.
  done += LoadSetting(ServerSettings.anonym) != 0 ? "; anonymous login is on"
                                                  : "; anonymous login is off";
  return Commit(change, done);
}

namespace {

// "password", "no password" (never set, or locked: nothing logs in) or "any password" (an empty
// one, written by hand: any password logs in).
const char* PasswordState(const UserAccount& account) {
  // The empty digest has to be told apart from the locked one: the first lets every password in,
  // the second none.
  if (account.passwd[0] == 0) return "any password";
  return platform::IsLockedDigest(account.passwd) ? "no password" : "password";
}

}  // namespace

int RunUsers(const CtlCommandLine&) {
  std::string problem;
  if (!LoadCtlHive(&problem)) return Refuse(problem);
  UserAccount table[kAccountSlots];
  CopyAccounts(table);
  for (const UserAccount& account : table) {
    // An empty name marks a free slot.
    if (account.id[0] == 0) continue;
    // The name is escaped here already because Say lets tabs through: a tab inside a name would
    // otherwise look like the start of a new column.
    Say(platform::EscapedText(AnsiToUtf8(account.id)) +
        (account.enabled != 0 ? "\tenabled" : "\tdisabled") + (account.rw != 0 ? "\tRW" : "\tR") +
        "\t" + PasswordState(account));
  }
  return kDone;
}

int RunUserAdd(const CtlCommandLine& line) {
  const std::string& name = line.operands[0];
  HiveChange change;
  std::string refusal;
  // Taken before the name and the slots are looked at, so that the checks and the store see the
  // same held hive.
  if (!change.Begin(&refusal)) return Refuse(refusal);
  AccountChange account;
  char id[kAccountNameBytes];
  if (!CheckedAccountName(name, id, &refusal)) return Refuse(refusal);
  const std::string shown = ShownName(name);
  // Asked before the test for a free slot, so that a name already present is reported as such even
  // when the table is full.
  if (FindAccountSlot(id) != kNoAccountSlot)
    return Refuse("an account " + shown + " exists already");
  if (AccountSlotFor(id) == kNoAccountSlot) {
    return Refuse("all " + std::to_string(kAccountSlots) +
                  " accounts are in use; remove one first (vorsendctl userdel NAME)");
  }
  // A new account is locked until passwd gives it a password: no password at all would let any
  // password in.
  char locked[platform::kPasswordDigestBytes];
  if (!platform::HashRandomPassword(locked)) return Refuse("the account cannot be locked");
  account.name = id;
  account.kept_digest = locked;
  // Without options an account is read/write and enabled; "useradd bob --read-only" gives rw 0 and
  // enabled 1.
  account.rw = line.read_only ? 0 : 1;
  account.enabled = line.disabled ? 0 : 1;
  if (StoreAccount(account) != AccountStore::kStored) return Refuse("the account cannot be stored");
  return Commit(change, "added " + shown + (line.read_only ? " (read-only, " : " (read/write, ") +
                            (line.disabled ? "disabled" : "enabled") +
                            "); it logs in once vorsendctl passwd " + shown +
                            " has set its password");
}

int RunPasswd(const CtlCommandLine& line) {
  const std::string& name = line.operands[0];
  std::string refusal;
  char id[kAccountNameBytes];
  // The account is looked for before the password is asked, and again once the hive is held.
  if (!LoadCtlHive(&refusal) || !CheckedAccountName(name, id, &refusal)) return Refuse(refusal);
  const std::string shown = ShownName(name);
  if (FindAccountSlot(id) == kNoAccountSlot) return Refuse("there is no account " + shown);
  AccountChange account;
  if (!ReadNewPassword(shown, &account.password, &refusal)) return Refuse(refusal);
  // The hive is taken only now, so that it is not held while somebody types. The account may have
  // been removed or changed meanwhile, which is why the slot is looked up again and the old fields
  // are read after Begin.
  HiveChange change;
  if (!change.Begin(&refusal)) return Refuse(refusal);
  const int slot = FindAccountSlot(id);
  if (slot == kNoAccountSlot) return Refuse("there is no account " + shown);
  UserAccount old;
  CopyAccount(slot, &old);
  account.name = id;
  // The store takes the whole account, so the access rights are carried over: a disabled,
  // read-only account stays disabled and read-only.
  account.rw = old.rw;
  account.enabled = old.enabled;
  const AccountStore stored = StoreAccount(account);
  // Wiped before the result is looked at, so that both the refusal and the commit below go on
  // without the plain text.
  platform::Wipe(account.password);
  if (stored != AccountStore::kStored) return Refuse("the password cannot be stored");
  return Commit(change, "set the password of " + shown);
}

int RunUserDel(const CtlCommandLine& line) {
  const std::string& name = line.operands[0];
  HiveChange change;
  std::string refusal;
  if (!change.Begin(&refusal)) return Refuse(refusal);
  char id[kAccountNameBytes];
  if (!CheckedAccountName(name, id, &refusal)) return Refuse(refusal);
  // The slot is passed on without a test of its own; a false from DeleteAccount is reported as a
  // missing account.
  if (!DeleteAccount(FindAccountSlot(id))) return Refuse("there is no account " + ShownName(name));
  return Commit(change, "removed " + ShownName(name));
}

namespace {

// "\\pub\\in" as the host path below the storage folder: "/pub/in".
std::string HostPathOf(const std::string& device_path) {
  std::string path = device_path;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string UnknownSetting(const std::string& name) {
  std::string known;
  for (const std::string& n : CtlSettingNames()) known += (known.empty() ? "" : ", ") + n;
  return "unknown setting " + QuotedText(name) + "; the settings are " + known;
}

// Whether the device path `path` has a "." or ".." part.
bool HasDotParts(const std::string& path) {
  size_t start = 0;
  // "\pub\.." gives the parts "", "pub" and "..", and the last one matches. Parts are compared
  // whole, so "..." or "a..b" passes. The <= lets an empty part at the end be read; `start` then
  // becomes size + 1 and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

// anonym as the loader reads it, and as the window writes it: 0 or 1.
bool CheckedSwitch(const std::string& name, const std::string& value, std::string* refusal) {
  // Settings other than anonym pass untouched. The text itself is compared, so "01" is refused
  // although its number is 1.
  if (!IsAnonymSetting(name) || value == "0" || value == "1") return true;
  *refusal = "anonym takes 0 (off) or 1 (on), not " + QuotedText(value);
  return false;
}

// A login folder that a login can enter: an absolute device path of a folder that exists in
// the storage folder.
bool CheckedFolder(const std::string& value, std::string* refusal) {
  if (!value.starts_with("\\")) {
    *refusal = "folder takes an absolute device path, starting with \\ (such as \\pub), not " +
               QuotedText(value);
    return false;
  }
  if (HasDotParts(value)) {
    *refusal = "folder takes a device path without . or .. parts, not " + QuotedText(value);
    return false;
  }
  if (value == "\\") return true;  // the storage folder itself, made by the server at its start
  // A storage folder that cannot be opened counts as a missing folder and gets the same refusal.
  const uint32_t attributes = platform::OpenExistingStorage()
                                  ? platform::GetFileAttributes(platform::Utf8ToWide(value).c_str())
                                  : platform::INVALID_FILE_ATTRIBUTES;
  // This must come before the directory test: in Win32 the invalid value has every bit set, so a
  // missing path would pass as a folder.
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) {
    *refusal = "there is no folder " + QuotedText(value) +
               " in the storage folder: make it first (" +
               QuotedText(platform::DeviceDirectory() + "/storage" + HostPathOf(value)) + ")";
    return false;
  }
  if ((attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *refusal = QuotedText(value) + " is a file, not a folder";
    return false;
  }
  return true;
}

}  // namespace

int RunGet(const CtlCommandLine& line) {
  std::string problem;
  if (!LoadCtlHive(&problem)) return Refuse(problem);
  // Without an operand every setting is printed, one line each, in the order of CtlSettingNames.
  if (!line.operands.empty()) {
    if (!IsCtlSetting(line.operands[0])) return Refuse(UnknownSetting(line.operands[0]));
    Say(CtlSettingLine(line.operands[0]));
    return kDone;
  }
  for (const std::string& name : CtlSettingNames()) Say(CtlSettingLine(name));
  return kDone;
}

int RunSet(const CtlCommandLine& line) {
  const std::string& name = line.operands[0];
  // The name and the switch value can be judged without the hive, so a bad one is refused before
  // the hive is taken.
  if (!IsCtlSetting(name)) return Refuse(UnknownSetting(name));
  const std::string& value = line.operands[1];
  std::string refusal;
  if (!CheckedSwitch(name, value, &refusal)) return Refuse(refusal);
  HiveChange change;
  if (!change.Begin(&refusal)) return Refuse(refusal);
  if (!SetCtlSetting(name, value, &refusal)) return Refuse(refusal);
  // The value has been set by now, but a refusal here returns before Commit, so the stored hive
  // keeps the old folder.
  if (IsFolderSetting(name) && !CheckedFolder(value, &refusal)) return Refuse(refusal);
  // The line is read back after the change, so the message shows the setting as it is now held.
  std::string done = "set " + platform::EscapedText(CtlSettingLine(name));
  // The note needs both: a setting that is read only at the start, and a server that is running
  // now. Otherwise the plain message is enough.
  if (const char* waits = WhatWaitsForStart(name); waits != nullptr && change.server_running()) {
    done += std::string("; the running vorsendd keeps its ") + waits + " until it is started again";
  }
  return Commit(change, done);
}

int RunStatus(const CtlCommandLine&) {
  platform::DeviceLockHolder holder;
  std::string error;
  // Free and in use both end in 0, since either one answers the question; a script has to read the
  // text to tell them apart. `holder` is used only for kInUse, and `error` only for kError, which
  // leaves the switch for the refusal below.
  switch (platform::QueryDeviceDirectoryUse(&holder, &error)) {
    case platform::DeviceUse::kFree:
      Say("the device directory " + platform::DeviceDirectory() + " is not in use");
      SayTlsStatus();
      return kDone;
    case platform::DeviceUse::kInUse:
      Say(platform::DeviceBusyText(holder));
      SayTlsStatus();
      return kDone;
    case platform::DeviceUse::kError:
      break;
  }
  return Refuse(error);
}
