// LoadSettings on hives with problems: refused as they are, or repaired value by value.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/password_hash.h"
#include "platform/registry.h"
#include "server/settings.h"
#include "session/session.h"
#include "tests/support/device_fixture.h"

namespace {

constexpr char kHeader[] =
    "Windows Registry Editor Version 5.00\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n";
// Values that every case keeps unless its own line replaces them; the case's line is line 7.
constexpr char kWitnesses[] =
    "\"port\"=dword:00000834\r\n"
    "\"\xE6\xAC\xA2\xE8\xBF\x8E\"=\"kept\"\r\n"
    "\"user1\"=dword:00000001\r\n"
    "\"user1_id\"=\"alice\"\r\n";

// Twenty characters of two bytes each in GBK: 20 units, 40 bytes.
const std::string kLongGbkName = [] {
  std::string s;
  // In the hive each character is three bytes of UTF-8. The name passes a limit of 39 characters
  // but not one of 39 bytes in GBK, so it shows which of the two is counted.
  for (int i = 0; i < 20; ++i) s += "\xE4\xBD\xA0";  // U+4F60
  return s;
}();

// One broken hive line with everything expected of it. The refusing test uses the line and the
// problem; the repairing test uses all four fields.
struct BadValueCase {
  std::string line;     // the line that fails
  std::string problem;  // after "<file>: "
  std::string repair;   // how the repair says what it used, after "; "
  // Checks the value that the repair put in place of the broken one; it does nothing where the
  // left-out line sets no value.
  std::function<void(const ServerSettingsRecord&)> repaired;
};

// Builds the rows shared by the refusing and the repairing test, so both modes must report the
// same problem in the same words. A row may repeat a name that the witnesses already set, such as
// "port"; the later line is the one that counts, which is why the problem names its value and not
// 2100.
std::vector<BadValueCase> BadValueCases() {
  using R = const ServerSettingsRecord&;
  // The messages show a dword as a signed decimal and as written: dword:00011170 is 70000, and
  // dword:ffffffff is -1. Values that govern access fall to the closed side when they cannot be
  // read: anonymous login off, the account disabled, or read-only.
  return {
      {"this is not a value", "line 7: neither a [key] nor a \"name\"=value line",
       "the line is left out", [](R) {}},
      {"\"anonym\"=dword:000000001", "line 7: \"anonym\": dword: takes 1 to 8 hexadecimal digits",
       "the line is left out",
       [](R s) { EXPECT_EQ(s.anonym, 0) << "an anonym that cannot be read is off"; }},
      {"\"port\"=\"2121\"",
       "\"port\" holds \"2121\" (a string); allowed: a number (dword) 1 to 65535", "using 21",
       [](R s) { EXPECT_EQ(s.port, 21); }},
      {"\"port\"=dword:00011170",
       "\"port\" holds 70000 (dword:00011170); allowed: a number (dword) 1 to 65535", "using 21",
       [](R s) { EXPECT_EQ(s.port, 21); }},
      {"\"port\"=dword:ffffffff",
       "\"port\" holds -1 (dword:ffffffff); allowed: a number (dword) 1 to 65535", "using 21",
       [](R s) { EXPECT_EQ(s.port, 21); }},
      {"\"port\"=dword:00000000",
       "\"port\" holds 0 (dword:00000000); allowed: a number (dword) 1 to 65535", "using 21",
       [](R s) { EXPECT_EQ(s.port, 21); }},
      {"\"timeout\"=dword:ffffffff",
       "\"timeout\" holds -1 (dword:ffffffff); allowed: a number (dword) 0 to 99999", "using 0",
       [](R s) { EXPECT_EQ(s.timeout, 0); }},
      {"\"timeout\"=dword:0020c49c",
       "\"timeout\" holds 2147484 (dword:0020c49c); allowed: a number (dword) 0 to 99999",
       "using 0", [](R s) { EXPECT_EQ(s.timeout, 0); }},
      {"\"logsize\"=dword:7fffffff",
       "\"logsize\" holds 2147483647 (dword:7fffffff); allowed: a number (dword) 10 to 400",
       "using 100", [](R s) { EXPECT_EQ(s.logsize, 100); }},
      {"\"logmode\"=hex:01,00,00,00",
       "\"logmode\" holds a value of type hex(3) of 4 bytes; allowed: a number (dword) 0 to 1",
       "using 1", [](R s) { EXPECT_EQ(s.logmode, 1); }},
      {"\"anonym\"=\"0\"", "\"anonym\" holds \"0\" (a string); allowed: a number (dword), any",
       "using 0", [](R s) { EXPECT_EQ(s.anonym, 0); }},
      {"\"\xE6\xAC\xA2\xE8\xBF\x8E\"=\"" + std::string(40, 'w') + "\"",
       "\"\xE6\xAC\xA2\xE8\xBF\x8E\" holds \"" + std::string(40, 'w') +
           "\" (40 characters); allowed: a string of at most 39 characters",
       "using \"Brivo FTP Server\"", [](R s) { EXPECT_EQ(s.welcome, u"Brivo FTP Server"); }},
      {"\"folder\"=dword:00000001",
       "\"folder\" holds 1 (dword:00000001); allowed: a string of at most 39 characters",
       "using \"\\\"", [](R s) { EXPECT_EQ(s.folder, u"\\"); }},
      {"\"user1_id\"=\"" + kLongGbkName + "\"",
       "\"user1_id\" holds \"" + kLongGbkName +
           "\" (40 bytes); allowed: a string of at most 39 bytes in code page 936",
       "using no name (the slot is free)", [](R s) { EXPECT_EQ(s.users[1].id[0], 0); }},
      {"\"user1_rw\"=\"0\"", "\"user1_rw\" holds \"0\" (a string); allowed: a number (dword), any",
       "using 0", [](R s) { EXPECT_EQ(s.users[1].rw, 0) << "a broken rw is read-only"; }},
      {"\"user1\"=\"1\"", "\"user1\" holds \"1\" (a string); allowed: a number (dword), any",
       "using 0", [](R s) { EXPECT_EQ(s.users[1].enabled, 0); }},
      {"\"pasvmin\"=dword:000003ff",
       "\"pasvmin\" holds 1023 (dword:000003ff); allowed: a number (dword) 0 or 1024 to 65535",
       "using 0", [](R s) { EXPECT_EQ(s.pasvmin, 0); }},
      {"\"pasvmax\"=dword:00010000",
       "\"pasvmax\" holds 65536 (dword:00010000); allowed: a number (dword) 0 or 1024 to 65535",
       "using 0", [](R s) { EXPECT_EQ(s.pasvmax, 0); }},
      {"\"pasvmax\"=dword:00007530\r\n\"pasvmin\"=dword:00009c40",
       "\"pasvmin\" holds 40000 and \"pasvmax\" holds 30000; allowed: pasvmin at most pasvmax",
       "using 0 for both (the system's ports)",
       [](R s) {
         // Each end is valid alone, 0x9c40 = 40000 and 0x7530 = 30000, but the pair is in the
         // wrong order. Both ends go back to 0, since keeping one would leave half a range that
         // nobody asked for.
         EXPECT_EQ(s.pasvmin, 0);
         EXPECT_EQ(s.pasvmax, 0);
       }},
      {"\"listen\"=\"localhost\"",
       "\"listen\" holds \"localhost\"; allowed: empty (every address) or an IPv4 or IPv6 address",
       "using \"\"", [](R s) { EXPECT_EQ(s.listen, u""); }},
      {"\"listen\"=\"127.0.0.1:21\"",
       "\"listen\" holds \"127.0.0.1:21\"; allowed: empty (every address) or an IPv4 or IPv6 "
       "address",
       "using \"\"", [](R s) { EXPECT_EQ(s.listen, u""); }},
      {"\"pasvaddr\"=\"2001:db8::1\"",
       "\"pasvaddr\" holds \"2001:db8::1\"; allowed: empty (the address the client reached) or "
       "an IPv4 address",
       "using \"\"", [](R s) { EXPECT_EQ(s.pasvaddr, u""); }},
      {"\"pasvaddr\"=\"0.0.0.0\"",
       "\"pasvaddr\" holds \"0.0.0.0\"; allowed: empty (the address the client reached) or an "
       "IPv4 address",
       "using \"\"", [](R s) { EXPECT_EQ(s.pasvaddr, u""); }},
      {"\"user1_passwd\"=dword:00000001",
       "\"user1_passwd\" holds a number (dword); allowed: a password or its digest of at most "
       "255 characters",
       "using a password nobody knows (the account is locked)",
       [](R s) {
         // The witnesses enable alice, so the account itself is usable. An account with no
         // password in the hive accepts an empty one, as the reload test below relies on, so a
         // broken password must not be treated as an absent one. The repair stores a digest
         // instead, and the empty password fails.
         FtpSession session;
         EXPECT_TRUE(platform::IsPasswordDigest(s.users[1].passwd));
         EXPECT_EQ(FindAccount(&session, "alice", ""), 0);
       }},
  };
}

// Gives each test fresh global settings and the helpers to see what a load did to them and to the
// hive's directory.
class SettingsLoadTest : public DeviceTest {
 protected:
  // ServerSettings is global and outlives a test, so it is reset here; otherwise values loaded by
  // one test could satisfy the checks of the next.
  void SetUp() override {
    DeviceTest::SetUp();
    ServerSettings = ServerSettingsRecord();
  }
  // Lists the copies that a repair sets aside next to the hive. The directory order is
  // unspecified, so callers check that there is exactly one before they use the first.
  std::vector<std::string> KeptAside() const {
    std::vector<std::string> kept;
    for (auto& e : std::filesystem::directory_iterator(dir_.path())) {
      // With a start position of 0, rfind matches at the beginning of the name or not at all, so
      // this is a prefix test.
      if (e.path().filename().string().rfind("registry.reg.bad-", 0) == 0) {
        kept.push_back(e.path().string());
      }
    }
    return kept;
  }
  // The repair loop expects exactly one copy for each row, so the last row's copy has to go first.
  void RemoveKeptAside() {
    for (const std::string& path : KeptAside()) std::filesystem::remove(path);
  }
  // Values a refused load must leave as they are.
  static void MarkRunningSettings() {
    // These values differ from the defaults and from the hives' own, so a load that changes them
    // shows up whether it applied the file or fell back to defaults. For the port, 7777 stands
    // against 21 and 2100.
    StoreSetting(ServerSettings.port, 7777);
    StoreSetting(ServerSettings.timeout, 77);
    SetWelcome(u"running");
    UserAccount a;
    a.enabled = 1;
    std::strcpy(a.id, "running");
    // The hives here describe slot 1 and leave slot 4 alone. A refused load that still replaced
    // the account table would empty this slot.
    SetAccount(4, a);
  }
  // Must follow MarkRunningSettings with a refused load in between; it compares the same four
  // values.
  static void ExpectRunningSettings() {
    EXPECT_EQ(ServerSettings.port, 7777);
    EXPECT_EQ(ServerSettings.timeout, 77);
    EXPECT_EQ(ServerSettings.welcome, u"running");
    EXPECT_STREQ(ServerSettings.users[4].id, "running");
  }
};

// A refusal is all or nothing: the valid witnesses in the same file must not be applied either,
// the file stays as it was byte for byte, and no copy is set aside.
TEST_F(SettingsLoadTest, AHiveWithAProblemIsRefusedAsItIs) {
  for (const BadValueCase& c : BadValueCases()) {
    SCOPED_TRACE(c.line);
    const std::string text = kHeader + std::string(kWitnesses) + c.line + "\r\n";
    WriteHive(text);
    MarkRunningSettings();
    const SettingsLoadResult result = LoadSettings(HiveProblems::kRefuse);
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.problem, hive_path() + ": " + c.problem);
    ExpectRunningSettings();
    EXPECT_EQ(ReadTestFile(hive_path()), text);
    EXPECT_TRUE(KeptAside().empty());
  }
}

// Uses the same rows in repair mode: one value is replaced, the others load as written, and the
// original file is copied aside but not rewritten.
TEST_F(SettingsLoadTest, ARepairKeepsTheFileAsideAndEveryOtherValue) {
  for (const BadValueCase& c : BadValueCases()) {
    SCOPED_TRACE(c.line);
    const std::string text = kHeader + std::string(kWitnesses) + c.line + "\r\n";
    WriteHive(text);
    // Starts each row from the defaults, so a value loaded for the previous row cannot pass for
    // this one's.
    ServerSettings = ServerSettingsRecord();
    // The capture has to surround the load alone, because the whole error output is compared
    // exactly below.
    testing::internal::CaptureStderr();
    const SettingsLoadResult result = LoadSettings(HiveProblems::kRepair);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.refused);
    // The settings in memory now hold a replacement that the file does not, and the result reports
    // that difference.
    EXPECT_TRUE(result.file_differs);
    EXPECT_EQ(result.problem, hive_path() + ": " + c.problem);
    const std::vector<std::string> kept = KeptAside();
    // Stops here if the count is wrong, because kept[0] below would not exist for an empty list.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadTestFile(kept[0]), text);
    EXPECT_EQ(ReadTestFile(hive_path()), text) << "written only by a save";
    // Two lines in a fixed order: first where the original was kept, then the problem with what
    // was used instead. The comparison is exact, so an extra message fails as well.
    EXPECT_EQ(err, "vorsend: the registry hive " + hive_path() + " is kept as " + kept[0] +
                       "\nvorsend: " + hive_path() + ": " + c.problem + "; " + c.repair + "\n");
    c.repaired(ServerSettings);
    // The values the case's line does not touch are as the file says.
    if (c.line.rfind("\"port\"", 0) != 0) {
      // 0x834 is 2100. The rows that break the port are left out, since their own check has
      // already compared it.
      EXPECT_EQ(ServerSettings.port, 2100);
    }
    // Looks for the first character of the greeting's value name, which the rows that break the
    // greeting contain.
    if (c.line.find("\xE6\xAC\xA2") == std::string::npos) {
      EXPECT_EQ(ServerSettings.welcome, u"kept");
    }
    // The prefix has no closing quote, so it also covers user1_id, user1_rw and user1_passwd.
    if (c.line.rfind("\"user1", 0) != 0) {
      EXPECT_STREQ(ServerSettings.users[1].id, "alice");
      EXPECT_EQ(ServerSettings.users[1].enabled, 1);
      // The witnesses do not set user1_rw, so this is the value for an absent one: writable. A
      // user1_rw that is present but unreadable gives 0 instead.
      EXPECT_EQ(ServerSettings.users[1].rw, 1);
    }
    RemoveKeptAside();
  }
}

// Without the header line nothing in the file can be read, so there is no value to repair one by
// one: the load either refuses or takes every default.
TEST_F(SettingsLoadTest, AFileThatIsNoHiveIsRefusedOrRepairedWithTheDefaults) {
  const std::string text = "this is not a hive\n[[[\n";
  WriteHive(text);
  MarkRunningSettings();
  SettingsLoadResult result = LoadSettings(HiveProblems::kRefuse);
  EXPECT_TRUE(result.refused);
  EXPECT_EQ(result.problem, hive_path() + ": line 1: not a registry file (header missing)");
  ExpectRunningSettings();
  EXPECT_TRUE(KeptAside().empty());

  testing::internal::CaptureStderr();
  result = LoadSettings(HiveProblems::kRepair);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result.refused);
  // The marked settings were still in place before this load, so 21 shows that the defaults
  // replaced the running 7777; they were not merely left alone.
  EXPECT_EQ(ServerSettings.port, 21);
  EXPECT_EQ(ServerSettings.welcome, u"Brivo FTP Server");
  EXPECT_EQ(ServerSettings.users[4].id[0], 0);
  ASSERT_EQ(KeptAside().size(), 1u);
  EXPECT_EQ(ReadTestFile(KeptAside()[0]), text);
  // Searches for a part of the message, since the paths around it vary from run to run.
  EXPECT_NE(err.find("cannot be parsed (line 1: not a registry file (header missing)); using "
                     "defaults"),
            std::string::npos)
      << err;
}

// An unknown name is milder than a bad value. In repair mode it is reported, but no copy is set
// aside and the line stays in the file. An absent "anonym" depends on the mode as well: 1 when
// repairing, 0 when refusing.
TEST_F(SettingsLoadTest, AnUnknownNameIsRefusedOrLeftAsItIsAndAnonymAbsentDependsOnTheProgram) {
  const std::string text = kHeader + std::string(kWitnesses) + "\"anonymous\"=dword:00000000\r\n";
  const std::string problem =
      hive_path() + ": line 7: \"anonymous\" is not a setting; did you mean \"anonym\"?";
  WriteHive(text);
  MarkRunningSettings();
  SettingsLoadResult result = LoadSettings(HiveProblems::kRefuse);
  EXPECT_TRUE(result.refused);
  EXPECT_EQ(result.problem, problem);
  ExpectRunningSettings();

  // The window program says so and goes on; without "anonym" it keeps its default, on.
  testing::internal::CaptureStderr();
  result = LoadSettings(HiveProblems::kRepair);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vorsend: " + problem + "; left as it is\n");
  EXPECT_FALSE(result.refused);
  // The misspelled line asks for 0, yet the value is 1: the suggested name is only printed, and
  // the line's value is not applied to it.
  EXPECT_EQ(ServerSettings.anonym, 1);
  EXPECT_EQ(ServerSettings.port, 2100);
  EXPECT_TRUE(KeptAside().empty());
  EXPECT_EQ(ReadTestFile(hive_path()), text);

  // The administrator's programs: without "anonym", anonymous login is off.
  WriteHive(kHeader + std::string(kWitnesses));
  result = LoadSettings(HiveProblems::kRefuse);
  ASSERT_FALSE(result.refused) << result.problem;
  // This hive has no problem and loads; the 0 comes from the mode, as the same absence gave 1
  // above.
  EXPECT_EQ(ServerSettings.anonym, 0);
}

// The text is converted in two directions: the greeting is kept as UTF-16, the account name as GBK
// bytes.
TEST_F(SettingsLoadTest, AUtf16HiveIsRead) {
  const std::u16string wide =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n"
      u"\"port\"=dword:00000834\r\n"
      u"\"\u6B22\u8FCE\"=\"\u4F60\u597D\"\r\n"
      u"\"user0\"=dword:00000001\r\n"
      u"\"user0_id\"=\"\u4F60\"\r\n";
  // The bytes FF FE mark little-endian UTF-16. The code units are then appended as they lie in
  // memory, two bytes each, which matches the mark on a little-endian machine.
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  WriteHive(bytes);
  const SettingsLoadResult result = LoadSettings(HiveProblems::kRefuse);
  ASSERT_FALSE(result.refused) << result.problem;
  EXPECT_EQ(ServerSettings.port, 2100);
  EXPECT_EQ(ServerSettings.welcome, u"\u4F60\u597D");
  // U+4F60 is the two bytes C4 E3 in GBK.
  EXPECT_STREQ(ServerSettings.users[0].id, "\xC4\xE3");  // GBK
}

// Four loads in turn: only the second, of a file that SaveSettings has just written, reports no
// difference. The others start from a missing file, a password in plain text and a missing value.
TEST_F(SettingsLoadTest, TheResultSaysWhetherTheFileSaysWhatWasLoaded) {
  // No file, then a saved one, then a plain-text password, then a value left out.
  EXPECT_TRUE(LoadSettings(HiveProblems::kRefuse).file_differs);
  UserAccount bob;
  bob.enabled = 1;
  std::strcpy(bob.id, "bob");
  ASSERT_TRUE(SetAccountPassword(&bob, "pw"));
  SetAccount(0, bob);
  SaveSettings();
  const std::string saved = ReadTestFile(hive_path());
  // Drops what the registry holds in memory, so the next load has to go by the saved file.
  platform::RegistryReload();
  SettingsLoadResult result = LoadSettings(HiveProblems::kRefuse);
  EXPECT_FALSE(result.refused);
  EXPECT_FALSE(result.file_differs);

  std::string plain = saved;
  const size_t digest = plain.find("$argon2id$");
  // Replaces everything from the start of the digest up to the closing quote, which leaves a valid
  // string value with a readable password.
  plain.replace(digest, plain.find('"', digest) - digest, "Secret");
  WriteHive(plain);
  result = LoadSettings(HiveProblems::kRefuse);
  EXPECT_TRUE(result.file_differs);
  FtpSession session;
  // The plain password still logs bob in, so the difference reported above is not a failed load.
  EXPECT_EQ(FindAccount(&session, "bob", "Secret"), 1);

  std::string missing = saved;
  const size_t timeout = missing.find("\"timeout\"");
  // The + 1 takes the line feed as well, so the whole line disappears and no empty one remains.
  missing.erase(timeout, missing.find('\n', timeout) + 1 - timeout);
  WriteHive(missing);
  EXPECT_TRUE(LoadSettings(HiveProblems::kRefuse).file_differs);
}

// Sessions look accounts up while reloads replace the table: each lookup sees one whole table.
TEST_F(SettingsLoadTest, LookupsDuringReloadsSeeOneWholeTable) {
  // The two hives hold the same two names in swapped slots. Slot 0 of the first with slot 1 of the
  // second would give bob twice and carol not at all, so a mixed table is visible both in the
  // names and in a failed lookup.
  const std::string first = std::string(kHeader) +
                            "\"user0\"=dword:00000001\r\n\"user0_id\"=\"bob\"\r\n"
                            "\"user1\"=dword:00000001\r\n\"user1_id\"=\"carol\"\r\n";
  const std::string second = std::string(kHeader) +
                             "\"user0\"=dword:00000001\r\n\"user0_id\"=\"carol\"\r\n"
                             "\"user1\"=dword:00000001\r\n\"user1_id\"=\"bob\"\r\n"
                             "\"user1_rw\"=dword:00000000\r\n";
  WriteHive(first);
  // Loads one table before the thread starts, so the first lookup already finds both accounts.
  ASSERT_FALSE(LoadSettings(HiveProblems::kRefuse).refused);
  std::atomic<bool> stop{false};
  std::atomic<int> reloads{0};
  std::thread reloader([&] {
    for (int i = 0; !stop; ++i) {
      // The first pass has i = 0 and writes the second hive, so it already changes the table;
      // after that the two alternate.
      WriteTestFile(hive_path(), i % 2 ? first : second);
      platform::RegistryReload();
      LoadSettings(HiveProblems::kRefuse);
      ++reloads;
    }
  });
  int found = 0, lookups = 0;
  // Goes on until both counts are reached, so a fast reader cannot finish before 200 reloads have
  // run against it.
  for (; lookups < 5000 || reloads < 200; ++lookups) {
    FtpSession session;
    // The two lookups may see different tables with a reload in between. That is fine, since both
    // names are in either table and the sum is still 2. The hives give no passwords, so the empty
    // one matches.
    found += FindAccount(&session, "bob", "") + FindAccount(&session, "carol", "");
    UserAccount table[kAccountSlots];
    CopyAccounts(table);
    // The copy is compared within itself: two equal names mean that it was taken from two tables.
    ASSERT_NE(std::strcmp(table[0].id, table[1].id), 0) << "a torn table";
  }
  stop = true;
  // The thread uses local variables of this test, so it must have ended before they go out of
  // scope.
  reloader.join();
  // Each completed round adds 2, so a single failed lookup makes the total fall short.
  EXPECT_EQ(found, 2 * lookups) << "both accounts are in every table";
}

TEST_F(SettingsLoadTest, TheListenerAndPassiveSettingsLoadAsWritten) {
  WriteHive(std::string(kHeader) +
            "\"listen\"=\"::1\"\r\n\"pasvaddr\"=\"203.0.113.5\"\r\n"
            "\"pasvmin\"=dword:00009c40\r\n\"pasvmax\"=dword:00009c40\r\n");
  ASSERT_FALSE(LoadSettings(HiveProblems::kRefuse).refused);
  EXPECT_EQ(ServerSettings.listen, u"::1");
  EXPECT_EQ(ServerSettings.pasvaddr, u"203.0.113.5");
  EXPECT_EQ(ServerSettings.pasvmin, 40000);
  // Equal ends pass the order check: 0x9c40 = 40000 for both.
  EXPECT_EQ(ServerSettings.pasvmax, 40000) << "a range of one port";
  // One end alone is a range open at the other.
  WriteHive(std::string(kHeader) + "\"pasvmin\"=dword:00009c40\r\n");
  platform::RegistryReload();
  ASSERT_FALSE(LoadSettings(HiveProblems::kRefuse).refused);
  EXPECT_EQ(ServerSettings.pasvmin, 40000);
  // An upper end of 0 is below 40000, yet the load accepts it: 0 means not set, so the order check
  // does not apply.
  EXPECT_EQ(ServerSettings.pasvmax, 0);
  // The earlier load set this to "::1". A value missing from the new file goes back to its default
  // and does not keep the old one.
  EXPECT_EQ(ServerSettings.listen, u"") << "missing: every address";
}

}  // namespace
