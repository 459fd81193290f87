#include "vorsendctl/commands.h"

#include <cstdio>
#include <string>

#include "vorsendctl/hive.h"
#include "vorsendctl/password.h"
#include "vorsendctl/settings.h"
#include "vorsendctl/text.h"
#include "platform/console.h"
#include "platform/device.h"
#include "platform/device_lock.h"
#include "platform/password_hash.h"
#include "server/account_table.h"
#include "server/setting_rules.h"
#include "server/settings.h"

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;

int Refuse(const std::string& why) {
  std::fprintf(stderr, "vorsendctl: %s\n", why.c_str());
  return kRefused;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Commits `change` and says `done`; 0, or 1 with the reason.
int Commit(HiveChange& change, const std::string& done) {
  std::string error;
  return change.Commit(done, &error) ? kDone : Refuse(error);
}

int Init(const CtlCommandLine& line) {
  const std::string exists = CtlHivePath() + " exists; left as it is";
  if (CtlHiveExists()) {
    Say(exists);
    return kDone;
  }
  HiveChange change;
  std::string refusal;
  if (!change.Begin(&refusal)) return Refuse(refusal);
  if (CtlHiveExists()) {  // made by another program meanwhile
    Say(exists);
    return kDone;
  }
  std::string done = "wrote " + CtlHivePath() + " with the defaults";
  if (line.anonymous.has_value()) {
    StoreSetting(ServerSettings.anonym, *line.anonymous ? 1 : 0);
  }
  done += LoadSetting(ServerSettings.anonym) != 0 ? "; anonymous login is on"
                                                  : "; anonymous login is off";
  return Commit(change, done);
}

int Users() {
  std::string problem;
  if (!LoadCtlHive(&problem)) return Refuse(problem);
  UserAccount table[kAccountSlots];
  CopyAccounts(table);
  for (const UserAccount& account : table) {
    if (account.id[0] == 0) continue;
    Say(AnsiToUtf8(account.id) + (account.enabled != 0 ? "\tenabled" : "\tdisabled") +
        (account.rw != 0 ? "\tRW" : "\tR") +
        (account.passwd[0] != 0 ? "\tpassword" : "\tno password"));
  }
  return kDone;
}

int UserAdd(const CtlCommandLine& line) {
  const std::string& name = line.operands[0];
  HiveChange change;
  std::string refusal;
  if (!change.Begin(&refusal)) return Refuse(refusal);
  AccountChange account;
  char id[kAccountNameBytes];
  if (!CheckedAccountName(name, id, &refusal)) return Refuse(refusal);
  if (FindAccountSlot(id) != kNoAccountSlot)
    return Refuse("an account " + name + " exists already");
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
  account.rw = line.read_only ? 0 : 1;
  account.enabled = line.disabled ? 0 : 1;
  if (StoreAccount(account) != AccountStore::kStored) return Refuse("the account cannot be stored");
  return Commit(change, "added " + name + (line.read_only ? " (read-only, " : " (read/write, ") +
                            (line.disabled ? "disabled" : "enabled") +
                            "); it logs in once vorsendctl passwd " + name +
                            " has set its password");
}

int Passwd(const CtlCommandLine& line) {
  const std::string& name = line.operands[0];
  std::string refusal;
  char id[kAccountNameBytes];
  // The account is looked for before the password is asked, and again once the hive is held.
  if (!LoadCtlHive(&refusal) || !CheckedAccountName(name, id, &refusal)) return Refuse(refusal);
  if (FindAccountSlot(id) == kNoAccountSlot) return Refuse("there is no account " + name);
  AccountChange account;
  if (!ReadNewPassword(name, &account.password, &refusal)) return Refuse(refusal);
  HiveChange change;
  if (!change.Begin(&refusal)) return Refuse(refusal);
  const int slot = FindAccountSlot(id);
  if (slot == kNoAccountSlot) return Refuse("there is no account " + name);
  UserAccount old;
  CopyAccount(slot, &old);
  account.name = id;
  account.rw = old.rw;
  account.enabled = old.enabled;
  const AccountStore stored = StoreAccount(account);
  platform::Wipe(account.password);
  if (stored != AccountStore::kStored) return Refuse("the password cannot be stored");
  return Commit(change, "set the password of " + name);
}

int UserDel(const CtlCommandLine& line) {
  const std::string& name = line.operands[0];
  HiveChange change;
  std::string refusal;
  if (!change.Begin(&refusal)) return Refuse(refusal);
  char id[kAccountNameBytes];
  if (!CheckedAccountName(name, id, &refusal)) return Refuse(refusal);
  if (!DeleteAccount(FindAccountSlot(id))) return Refuse("there is no account " + name);
  return Commit(change, "removed " + name);
}

std::string UnknownSetting(const std::string& name) {
  std::string known;
  for (const std::string& n : CtlSettingNames()) known += (known.empty() ? "" : ", ") + n;
  return "unknown setting \"" + name + "\"; the settings are " + known;
}

int Get(const CtlCommandLine& line) {
  std::string problem;
  if (!LoadCtlHive(&problem)) return Refuse(problem);
  if (!line.operands.empty()) {
    if (!IsCtlSetting(line.operands[0])) return Refuse(UnknownSetting(line.operands[0]));
    Say(CtlSettingLine(line.operands[0]));
    return kDone;
  }
  for (const std::string& name : CtlSettingNames()) Say(CtlSettingLine(name));
  return kDone;
}

int Set(const CtlCommandLine& line) {
  const std::string& name = line.operands[0];
  if (!IsCtlSetting(name)) return Refuse(UnknownSetting(name));
  HiveChange change;
  std::string refusal;
  if (!change.Begin(&refusal)) return Refuse(refusal);
  if (!SetCtlSetting(name, line.operands[1], &refusal)) return Refuse(refusal);
  std::string done = "set " + CtlSettingLine(name);
  if (IsPortSetting(name) && change.server_pid() != 0) {
    done += "; the running vorsendd keeps its port until it is started again";
  }
  return Commit(change, done);
}

int Status() {
  platform::DeviceLockHolder holder;
  std::string error;
  switch (platform::QueryDeviceDirectoryUse(&holder, &error)) {
    case platform::DeviceUse::kFree:
      Say("the device directory " + platform::DeviceDirectory() + " is not in use");
      return kDone;
    case platform::DeviceUse::kInUse:
      Say(platform::DeviceBusyText(holder));
      return kDone;
    case platform::DeviceUse::kError:
      break;
  }
  return Refuse(error);
}

}  // namespace

int RunCtlCommand(const CtlCommandLine& line) {
  switch (line.command) {
    case CtlCommand::kInit:
      return Init(line);
    case CtlCommand::kUsers:
      return Users();
    case CtlCommand::kUserAdd:
      return UserAdd(line);
    case CtlCommand::kPasswd:
      return Passwd(line);
    case CtlCommand::kUserDel:
      return UserDel(line);
    case CtlCommand::kGet:
      return Get(line);
    case CtlCommand::kSet:
      return Set(line);
    case CtlCommand::kStatus:
      return Status();
  }
  return kRefused;
}
