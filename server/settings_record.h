// The settings record and the ten user accounts: plain data, below the tables that describe each
// setting (setting_rules.h) and the functions that load, save and guard them (settings.h).
//
// Thread contract: plain records; settings.h says how the one global record is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/password_hash.h"

constexpr int kAccountSlots = 10;
constexpr size_t kAccountNameBytes = 40;
constexpr size_t kSettingTextUnits = 80;  // registry mirror of a text setting, terminator included

struct UserAccount {
  int32_t enabled = 0;
  char id[kAccountNameBytes] = {};                   // ANSI code page; empty = free slot
  char passwd[platform::kPasswordDigestBytes] = {};  // digest text form; empty = no password
  int32_t rw = 1;
};

struct ServerSettingsRecord {
  int32_t anonym = 1;
  int32_t port = 21;
  int32_t timeout = 0;
  int32_t logsize = 100;
  int32_t logmode = 1;
  int32_t autolisten = 1;
  int32_t poweron = 1;
  int32_t tls = 1;       // FTP over TLS: 0 off, 1 offered, 2 required
  int32_t tlsreuse = 1;  // a protected data connection must resume its control connection's session
  int32_t pasvmin = 0;   // the passive ports, both ends included; 0: no bound at that end
  int32_t pasvmax = 0;
  UserAccount users[kAccountSlots];              // guarded by SettingsLock
  std::u16string folder = u"\\";                 // guarded by SettingsLock
  std::u16string welcome = u"Brivo FTP Server";  // guarded by SettingsLock
  std::u16string listen;                         // guarded by SettingsLock; empty: every address
  std::u16string pasvaddr;                       // guarded by SettingsLock; empty: the local one
};
