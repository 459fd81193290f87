/*
 * Checks how the server's settings get from the registry hive into the global ServerSettings
 * record and back, and how accounts are looked up in it. A test either writes a hive as text and
 * calls LoadSettings, or fills the record through its setters and calls SaveSettings, then looks
 * at the record, the registry or the hive file. Reloading the registry between a save and a load
 * makes the load depend on what was written. The last test runs a writer and a reader thread
 * against the same record.
 */
#include "server/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry.h"
#include "session/session.h"
#include "tests/support/device_fixture.h"

namespace {

class SettingsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The record is global, so it is put back to its initial values here; otherwise a test would
    // start with the accounts and texts an earlier one left.
    ServerSettings = ServerSettingsRecord();
  }
  static std::string Hive(const std::string& values) {
    return "Windows Registry Editor Version "
           "5.00\n[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\n" +
           values;
  }
  static UserAccount Account(const char* id, const char* password, int enabled = 1, int rw = 1) {
    UserAccount a;
    a.enabled = enabled;
    a.rw = rw;
    std::strcpy(a.id, id);
    EXPECT_TRUE(SetAccountPassword(&a, password));
    return a;
  }
};

TEST_F(SettingsTest, FirstStartWithoutAKeyGivesTheDefaults) {
  // 99 differs from the default, so reading 21 below shows that LoadSettings set the port itself
  // although the hive has no key.
  StoreSetting(ServerSettings.port, 99);
  LoadSettings();
  const ServerSettingsRecord& s = ServerSettings;
  EXPECT_EQ(s.port, 21);
  EXPECT_EQ(s.timeout, 0);
  EXPECT_EQ(s.anonym, 1);
  EXPECT_EQ(s.autolisten, 1);
  EXPECT_EQ(s.poweron, 1);
  EXPECT_EQ(s.logmode, 1);
  EXPECT_EQ(s.logsize, 100);
  EXPECT_EQ(s.folder, u"\\");
  EXPECT_EQ(s.welcome, u"Brivo FTP Server");
  for (const UserAccount& a : s.users) {
    EXPECT_EQ(a.id[0], 0);
    EXPECT_EQ(a.enabled, 0);
  }
}

TEST_F(SettingsTest, MissingValuesTakeTheirOwnDefaults) {
  // Dword values are hexadecimal, so 00001f90 is 8080. The folder's backslash is escaped once for
  // C++ and once for the hive text: four here, two in the file, one in the setting. user3 has an
  // id but no user3_rw, which must then default to 1.
  WriteHive(Hive("\"port\"=dword:00001f90\n\"folder\"=\"\\\\Temp\"\n\"user3_id\"=\"eve\"\n"));
  LoadSettings();
  EXPECT_EQ(ServerSettings.port, 8080);
  EXPECT_EQ(ServerSettings.timeout, 0);
  EXPECT_EQ(ServerSettings.folder, u"\\Temp");
  EXPECT_EQ(ServerSettings.welcome, u"Brivo FTP Server");
  EXPECT_STREQ(ServerSettings.users[3].id, "eve");
  EXPECT_EQ(ServerSettings.users[3].rw, 1);
}

TEST_F(SettingsTest, TextsOfMoreThan39CharactersAreNotReadBack) {
  const std::u16string w39(39, u'w'), w40(40, u'w');
  SetWelcome(w39);
  SaveSettings();
  platform::RegistryReloadForTesting();
  LoadSettings();
  EXPECT_EQ(ServerSettings.welcome, w39);
  SetWelcome(w40);
  SaveSettings();
  platform::RegistryReloadForTesting();
  LoadSettings();
  EXPECT_EQ(ServerSettings.welcome, u"Brivo FTP Server");
}

// The 49 values of the server and its accounts, the 2 of FTP over TLS and the 4 of the listener
// and passive ports.
TEST_F(SettingsTest, SaveWritesAll55ValuesWithTheirTypes) {
  SetAccount(0, Account("bob", "pw"));
  SaveSettings();
  platform::RegistryReloadForTesting();
  platform::HKEY key = nullptr;
  ASSERT_EQ(
      platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, u"Software\\BRIVOWARE\\FTPD", &key),
      platform::ERROR_SUCCESS);
  std::vector<std::u16string> dwords = {u"anonym",   u"port",       u"timeout", u"logsize",
                                        u"logmode",  u"autolisten", u"poweron", u"tls",
                                        u"tlsreuse", u"pasvmin",    u"pasvmax"};
  std::vector<std::u16string> strings = {u"folder", u"\u6B22\u8FCE", u"listen", u"pasvaddr"};
  for (char16_t d = u'0'; d <= u'9'; ++d) {
    const std::u16string n = u"user" + std::u16string(1, d);
    dwords.push_back(n);
    dwords.push_back(n + u"_rw");
    strings.push_back(n + u"_id");
    strings.push_back(n + u"_passwd");
  }
  // 11 plus 2 for each of the 10 accounts makes 31 dwords; 4 plus 20 makes 24 strings.
  EXPECT_EQ(dwords.size() + strings.size(), 55u);
  for (const auto& n : dwords) {
    uint32_t type = 0, size = 0;
    EXPECT_EQ(platform::RegQueryValueEx(key, n.c_str(), &type, nullptr, &size),
              platform::ERROR_SUCCESS);
    EXPECT_EQ(type, platform::REG_DWORD);
    EXPECT_EQ(size, 4u);
  }
  for (const auto& n : strings) {
    uint32_t type = 0, size = 0;
    EXPECT_EQ(platform::RegQueryValueEx(key, n.c_str(), &type, nullptr, &size),
              platform::ERROR_SUCCESS);
    EXPECT_EQ(type, platform::REG_SZ);
  }
  platform::RegCloseKey(key);
  const std::string text = ReadTestFile(hive_path());
  EXPECT_NE(text.find("\"user0_passwd\"=\"$argon2id$"), std::string::npos);
  // Searched with its quotes, because the letters pw may turn up by chance inside the digest's
  // encoded text.
  EXPECT_EQ(text.find("\"pw\""), std::string::npos);
}

TEST_F(SettingsTest, APlainTextPasswordIsAcceptedAndStoredAsItsDigest) {
  WriteHive(Hive("\"user0\"=dword:00000001\n\"user0_id\"=\"bob\"\n\"user0_passwd\"=\"Secret\"\n"));
  LoadSettings();
  EXPECT_TRUE(platform::IsPasswordDigest(ServerSettings.users[0].passwd));
  FtpSession session;
  EXPECT_EQ(FindAccount(&session, "bob", "Secret"), 1);
  EXPECT_EQ(FindAccount(&session, "bob", "secret"), 0);
  SaveSettings();
  const std::string text = ReadTestFile(hive_path());
  EXPECT_EQ(text.find("Secret"), std::string::npos);
  // The digest reads back as a digest, not as a new plain-text password.
  platform::RegistryReloadForTesting();
  LoadSettings();
  EXPECT_EQ(FindAccount(&session, "bob", "Secret"), 1);
}

TEST_F(SettingsTest, APasswordTooLongToReadLocksTheAccount) {
  // An account with no password lets any password in, so an unreadable one must not be taken as
  // empty: both attempts have to fail on this enabled account.
  WriteHive(Hive("\"user0\"=dword:00000001\n\"user0_id\"=\"bob\"\n\"user0_passwd\"=\"" +
                 std::string(300, 'p') + "\"\n"));
  LoadSettings();
  FtpSession session;
  EXPECT_EQ(FindAccount(&session, "bob", ""), 0);
  EXPECT_EQ(FindAccount(&session, "bob", "x"), 0);
}

TEST_F(SettingsTest, FindAccountRules) {
  SetAccount(0, Account("off", "pw", /*enabled=*/0));
  SetAccount(1, Account("Bob", "Pw", 1, /*rw=*/0));
  SetAccount(2, Account("open", ""));
  // Two accounts share a name. The lookup goes on past slot 3 when its password does not match, so
  // second finds slot 4 and gets access 1, while first gets 0 from slot 3.
  SetAccount(3, Account("twice", "first", 1, 0));
  SetAccount(4, Account("twice", "second", 1, 1));
  struct Case {
    const char* user;
    const char* password;
    int found;
    int access;
  } const cases[] = {
      {"off", "pw", 0, -1},     {"Bob", "Pw", 1, 0},       {"bob", "Pw", 0, -1},
      {"Bob", "pw", 0, -1},     {"open", "", 1, 1},        {"open", "anything", 1, 1},
      {"twice", "first", 1, 0}, {"twice", "second", 1, 1}, {"", "", 0, -1},
      {"nobody", "", 0, -1},
  };
  for (const Case& c : cases) {
    FtpSession session;
    // -1 is a value that none of these accounts sets, so finding it unchanged shows that a failed
    // lookup leaves the access mode alone.
    session.access_mode = -1;
    EXPECT_EQ(FindAccount(&session, c.user, c.password), c.found) << c.user << "/" << c.password;
    EXPECT_EQ(session.access_mode, c.access) << c.user << "/" << c.password;
  }
}

TEST_F(SettingsTest, ReadersGetConsistentCopiesWhileTheEditorWrites) {
  std::atomic<bool> stop{false};
  std::thread editor([&] {
    for (int i = 0; !stop; ++i) {
      // The two texts differ in length and letter, so a copy mixing two writes, such as ten b
      // followed by twenty a, equals neither and is caught below.
      SetWelcome(i % 2 ? std::u16string(30, u'a') : std::u16string(10, u'b'));
      UserAccount a;
      std::strcpy(a.id, i % 2 ? "aaaaaaaa" : "bb");
      SetAccount(5, a);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    char16_t w[80];
    CopyWelcome(w, 80);
    const std::u16string s(w);
    ASSERT_TRUE(s == std::u16string(30, u'a') || s == std::u16string(10, u'b') ||
                s == u"Brivo FTP Server");
    UserAccount a;
    CopyAccount(5, &a);
    ASSERT_TRUE(std::strcmp(a.id, "aaaaaaaa") == 0 || std::strcmp(a.id, "bb") == 0 || a.id[0] == 0);
  }
  stop = true;
  editor.join();
}

}  // namespace
