/*
 * Checks the registry at two levels. The HiveParse and HiveSerialize tests pass text straight to
 * the parser and serializer and inspect the Hive they fill, with no file involved. The
 * RegistryTest cases put a hive file at hive_path(), go through the Reg* calls and the read
 * report, then look at the file and its directory again. The registry keeps in memory what it has
 * loaded, so a test that changes the file after a first access must reload before the change can
 * be seen.
 */
#include "platform/hive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/device_fixture.h"

namespace platform {
namespace {

// Turns a value's bytes into UTF-16 units and drops one trailing null, so that a string stored
// with its terminator compares equal to a plain literal: "bob" stored as 8 bytes gives four units,
// then three. Empty data gives an empty string.
std::u16string StringValue(const HiveValue& v) {
  std::u16string s(v.data.size() / 2, u'\0');
  std::memcpy(s.data(), v.data.data(), v.data.size());
  if (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

// Copies the first four bytes in the host's byte order, which avoids an unaligned read. The data
// must hold at least four bytes; the type is not checked here.
uint32_t DwordValue(const HiveValue& v) {
  uint32_t n = 0;
  std::memcpy(&n, v.data.data(), 4);
  return n;
}

// The text mixes what a real file may contain: a UTF-8 byte order mark, CRLF line ends with one
// bare LF at the last line, an empty line, a comment and a name outside ASCII. The key is looked
// up in lower case to show that case does not matter.
TEST(HiveParse, ReadsTheDocumentedExample) {
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n"
      "\"anonym\"=dword:00000001\r\n"
      "\"port\"=dword:00000015\r\n"
      "\"folder\"=\"\\\\\"\r\n"
      "\"\xE6\xAC\xA2\xE8\xBF\x8E\"=\"Brivo \\\"FTP\\\" Server\"\r\n"
      "; a comment\r\n"
      "\"user0_id\"=\"bob\"\n";
  Hive hive;
  std::string error;
  ASSERT_TRUE(ParseHive(text, hive, &error)) << error;
  HiveKey* key = hive.FindKey(u"hkey_local_machine\\software\\brivoware\\ftpd");
  ASSERT_NE(key, nullptr);
  // The digits are hexadecimal, so 00000015 is 1 * 16 + 5 = 21. The name was written in lower case
  // and is found in upper case.
  EXPECT_EQ(DwordValue(*key->FindValue(u"PORT")), 21u);
  EXPECT_EQ(key->FindValue(u"folder")->type, kRegSz);
  // Two levels of escaping meet here: the C++ literal puts two backslashes between the quotes in
  // the file, and the parser reads those as one.
  EXPECT_EQ(StringValue(*key->FindValue(u"folder")), u"\\");
  EXPECT_EQ(StringValue(*key->FindValue(u"\u6B22\u8FCE")), u"Brivo \"FTP\" Server");
  EXPECT_EQ(StringValue(*key->FindValue(u"user0_id")), u"bob");
}

// The strict parse must fail and give a reason for each text. The first two lack the header; the
// others have a good header and one fault each. In the value outside a key, dword:1 is itself well
// formed, since one to eight digits are accepted, so the missing key is what makes it fail.
TEST(HiveParse, RejectsGarbage) {
  const char* const cases[] = {
      "",
      "not a hive at all",
      "Windows Registry Editor Version 5.00\n\"x\"=dword:1\n",  // value outside a key
      "Windows Registry Editor Version 5.00\n[K]\ngarbage line\n",
      "Windows Registry Editor Version 5.00\n[K]\n\"x\"=dword:123456789\n",  // nine digits
      "Windows Registry Editor Version 5.00\n[K]\n\"x\"=dword:12zz\n",
      "Windows Registry Editor Version 5.00\n[K]\n\"x\"=\"unterminated\n",
      "Windows Registry Editor Version 5.00\n[K]\n\"x\"=\"bad \\q escape\"\n",
      "Windows Registry Editor Version 5.00\n[K\n",
      "Windows Registry Editor Version 5.00\n[K]\n\"x\"=hex:0g\n",
  };
  for (const char* text : cases) {
    Hive hive;
    std::string error;
    EXPECT_FALSE(ParseHive(text, hive, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

TEST(HiveParse, LeavesOutEachLineThatCannotBeReadAndKeepsTheRest) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\n"  // 2
      "\"anonym\"=dword:000000001\n"                       // 3: nine digits
      "\"port\"=dword:00000015\n"                          // 4
      "this is a stray line\n"                             // 5
      "\"timeout\"\n"                                      // 6: no '='
      "\"logsize\"=dword:0000000a\n"                       // 7
      "[[[\n"                                              // 8
      "\"logmode\"=dword:00000000\n"                       // 9: in no key
      "[HKEY_LOCAL_MACHINE\\Other]\n"                      // 10
      "\"x\"=hex:01,\\\n"                                  // 11, continued on 12
      "  zz\n"
      "\"y\"=\"fine\"\n";
  Hive hive;
  std::vector<HiveLineProblem> skipped;
  std::string error;
  ASSERT_TRUE(ParseHiveSkippingBadLines(text, hive, &skipped, &error)) << error;
  struct Expected {
    size_t line;
    const char* reason;
    const char16_t* key;
    const char16_t* name;
    bool names_a_value;
  } const expected[] = {
      {3, "dword: takes 1 to 8 hexadecimal digits",
       u"HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD", u"anonym", true},
      {5, "neither a [key] nor a \"name\"=value line",
       u"HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD", u"", false},
      {6, "no \"=\" after the value's name", u"HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD",
       u"timeout", true},
      {8, "not a key line: [name] expected", u"HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD", u"",
       false},
      {9, "value outside a key", u"", u"logmode", true},
      {11, "hex: takes bytes of two hexadecimal digits, with commas between",
       u"HKEY_LOCAL_MACHINE\\Other", u"x", true},
  };
  // The count is asserted, not just expected, because the loop below indexes skipped by the length
  // of the expected table.
  ASSERT_EQ(skipped.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(skipped[i].line, expected[i].line) << i;
    EXPECT_EQ(skipped[i].reason, expected[i].reason) << i;
    EXPECT_EQ(skipped[i].key, expected[i].key) << i;
    EXPECT_EQ(skipped[i].value_name, expected[i].name) << i;
    EXPECT_EQ(skipped[i].names_a_value, expected[i].names_a_value) << i;
  }
  HiveKey* ftpd = hive.FindKey(u"HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD");
  ASSERT_NE(ftpd, nullptr);
  // Port and logsize remain. A third value would mean that logmode had been filed under FTPD:
  // after a key line that cannot be read, values must not fall into the key before it.
  EXPECT_EQ(ftpd->values.size(), 2u);
  EXPECT_EQ(DwordValue(*ftpd->FindValue(u"port")), 21u);
  EXPECT_EQ(DwordValue(*ftpd->FindValue(u"logsize")), 10u);
  EXPECT_EQ(StringValue(*hive.FindKey(u"HKEY_LOCAL_MACHINE\\Other")->FindValue(u"y")), u"fine");
  // The strict parse names the first of them.
  EXPECT_FALSE(ParseHive(text, hive, &error));
  // The strict error joins the line number and the same reason that the tolerant parse reports
  // separately.
  EXPECT_EQ(error, "line 3: dword: takes 1 to 8 hexadecimal digits");
}

TEST(HiveParse, ReadsUtf16LittleEndianWithItsBom) {
  const std::u16string wide =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n"
      u"\"port\"=dword:00000834\r\n"
      u"\"\u6B22\u8FCE\"=\"\u4F60\u597D \U0001F600\"\r\n";
  // The mark FF FE announces little-endian text. The units are then appended as they lie in
  // memory, so this test needs a little-endian host. The emoji takes two units, a surrogate pair,
  // and must come through whole.
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  Hive hive;
  std::string error;
  ASSERT_TRUE(ParseHive(bytes, hive, &error)) << error;
  HiveKey* key = hive.FindKey(u"HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD");
  ASSERT_NE(key, nullptr);
  // Hexadecimal 834 is 8 * 256 + 3 * 16 + 4 = 2100.
  EXPECT_EQ(DwordValue(*key->FindValue(u"port")), 2100u);
  EXPECT_EQ(StringValue(*key->FindValue(u"\u6B22\u8FCE")), u"\u4F60\u597D \U0001F600");
  // A byte short of whole units is no hive.
  EXPECT_FALSE(ParseHive(bytes.substr(0, bytes.size() - 1), hive, &error));
  EXPECT_EQ(error, "UTF-16 text of an odd number of bytes");
}

// Serializes a key, parses the text again and compares names, types and raw bytes, so a value that
// merely looks alike after the trip is not enough. The samples are those a line of text carries
// least easily: quotes, backslashes, a line break, an empty string and bytes that are no whole
// string.
TEST(HiveSerialize, RoundTripsEveryKindOfValue) {
  Hive hive;
  HiveKey& key = hive.FindOrAddKey(u"HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD");
  const uint32_t port = 0xFFFFFFFFu;
  key.SetValue(u"port", kRegDword, reinterpret_cast<const uint8_t*>(&port), 4);
  const std::u16string texts[] = {u"plain", u"back\\slash \"quoted\"", u"\u6B22\u8FCE \U0001F600",
                                  u"line\r\nbreak", u""};
  int i = 0;
  for (const std::u16string& t : texts) {
    const std::u16string name = u"s" + std::u16string(1, u'0' + i++);
    // The size counts the terminator, as registry strings are stored with it; the empty text is
    // therefore two bytes, not none.
    key.SetValue(name, kRegSz, reinterpret_cast<const uint8_t*>(t.c_str()), (t.size() + 1) * 2);
  }
  // Three bytes are no whole number of UTF-16 units, so quoted text could not carry them, yet the
  // value must come back as kRegSz with exactly these bytes.
  const uint8_t odd[] = {0x41, 0x00, 0x42};  // no terminator, odd length
  key.SetValue(u"odd", kRegSz, odd, sizeof(odd));
  const uint8_t binary[] = {0, 1, 2, 255};
  key.SetValue(u"bin", kRegBinary, binary, sizeof(binary));

  const std::string text = SerializeHive(hive);
  Hive back;
  std::string error;
  ASSERT_TRUE(ParseHive(text, back, &error)) << error << "\n" << text;
  ASSERT_EQ(back.keys.size(), 1u);
  ASSERT_EQ(back.keys[0].values.size(), key.values.size());
  // Values are compared by position, so their order in the key has to survive too.
  for (size_t v = 0; v < key.values.size(); ++v) {
    EXPECT_EQ(back.keys[0].values[v].name, key.values[v].name);
    EXPECT_EQ(back.keys[0].values[v].type, key.values[v].type);
    EXPECT_EQ(back.keys[0].values[v].data, key.values[v].data);
  }
  EXPECT_NE(text.find("\"port\"=dword:ffffffff"), std::string::npos);
  EXPECT_NE(text.find("\"s1\"=\"back\\\\slash \\\"quoted\\\"\""), std::string::npos);
}

using RegistryTest = DeviceTest;

// Sizes are in bytes and include the terminator: "abc" is four units, so 8 bytes. A null buffer
// asks for the size alone, three units (6 bytes) are too few, and four fit exactly.
TEST_F(RegistryTest, QueryReportsSizesAndTooSmallBuffers) {
  WriteHive(
      "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\X]\n\"t\"=\"abc\"\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\X", &key), ERROR_SUCCESS);
  uint32_t type = 0, size = 0;
  EXPECT_EQ(RegQueryValueEx(key, u"t", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(type, REG_SZ);
  char16_t small[3];
  // The size argument goes in as the buffer's capacity and comes out as the value's size, so it is
  // set anew before each call that passes a buffer.
  size = sizeof(small);
  EXPECT_EQ(RegQueryValueEx(key, u"t", nullptr, reinterpret_cast<uint8_t*>(small), &size),
            ERROR_MORE_DATA);
  char16_t fits[4];
  size = sizeof(fits);
  EXPECT_EQ(RegQueryValueEx(key, u"t", nullptr, reinterpret_cast<uint8_t*>(fits), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(fits), u"abc");
  EXPECT_EQ(RegQueryValueEx(key, u"missing", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Missing", &key), ERROR_FILE_NOT_FOUND);
}

// No hive is written first, so the flush has to create the file from what is in memory.
TEST_F(RegistryTest, FlushWritesTheWholeHiveAndLeavesNoTemporaryFile) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\New", &key), ERROR_SUCCESS);
  const uint32_t v = 7;
  ASSERT_EQ(RegSetValueEx(key, u"seven", REG_DWORD, reinterpret_cast<const uint8_t*>(&v), 4),
            ERROR_SUCCESS);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  RegCloseKey(key);
  const std::string text = ReadTestFile(hive_path());
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\New]"), std::string::npos);
  EXPECT_NE(text.find("\"seven\"=dword:00000007"), std::string::npos);
  for (auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  }
  struct stat st;
  ASSERT_EQ(stat(hive_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the hive holds password digests: owner only";

  // Read back by a fresh registry.
  RegistryReloadForTesting();
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\New", &key), ERROR_SUCCESS);
  uint32_t back = 0, size = 4;
  EXPECT_EQ(RegQueryValueEx(key, u"seven", nullptr, reinterpret_cast<uint8_t*>(&back), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(back, 7u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, AFlushKeepsTheOwnerOfTheFileItReplacesAndLeavesItMode0600) {
  // (mode, owner) of the old file; root can give it another owner, as the system service's hive
  // belongs to the service's user while root edits it. Whatever the old mode, the hive holds the
  // password digests: only its owner may read what is written.
  struct Case {
    mode_t mode;
    bool other_owner;
  };
  // Modes 0640 and 0644 must be narrowed, while 0600 must stay. The last case needs root, since
  // giving a file to another user does.
  const Case cases[] = {{0640, false}, {0600, false}, {0644, true}};
  for (const Case& c : cases) {
    if (c.other_owner && geteuid() != 0) continue;
    SCOPED_TRACE(c.mode);
    WriteHive("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n");
    ASSERT_EQ(chmod(hive_path().c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(chown(hive_path().c_str(), 4242, 4343), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(hive_path().c_str(), &before), 0);
    // Without this, the key B created in the previous round would still be in memory, and the
    // check for it in the file would prove less.
    RegistryReloadForTesting();
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"B", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    RegCloseKey(key);
    struct stat after;
    ASSERT_EQ(stat(hive_path().c_str(), &after), 0);
    // A different inode shows that a new file has taken the name. The new file would by itself
    // belong to the process that made it, which is why owner and group are compared with the old
    // one's below.
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(ReadTestFile(hive_path()).find("[HKEY_LOCAL_MACHINE\\B]"), std::string::npos);
  }
}

// Matches by prefix and returns full paths. A directory is listed in no set order, so callers
// compare the list itself when they expect one file and just its size when they expect more.
std::vector<std::string> FilesKeptAside(const std::string& dir) {
  std::vector<std::string> kept;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("registry.reg.bad-", 0) == 0) {
      kept.push_back(e.path().string());
    }
  }
  return kept;
}

TEST_F(RegistryTest, AnUnparsableHiveGivesAnEmptyRegistryAndStaysAsItIsUntilKeptAside) {
  WriteHive("garbage\n");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software", &key), ERROR_FILE_NOT_FOUND);
  const HiveReadReport report = RegistryReadReport();
  EXPECT_EQ(report.state, HiveReadReport::State::kNotAHive);
  EXPECT_EQ(report.path, hive_path());
  // A missing header makes the whole file unreadable as a hive, unlike a bad line further down,
  // which is merely left out.
  EXPECT_EQ(report.reason, "line 1: not a registry file (header missing)");
  // Reading has no side effect on the file.
  EXPECT_EQ(ReadTestFile(hive_path()), "garbage\n");
  EXPECT_TRUE(FilesKeptAside(dir_.path()).empty());

  std::string kept, error;
  // The file is copied, not moved: the checks below find the same bytes both under the new name
  // and at the hive's own path.
  ASSERT_TRUE(RegistryKeepFileAside(&kept, &error)) << error;
  EXPECT_EQ(FilesKeptAside(dir_.path()), std::vector<std::string>{kept});
  EXPECT_EQ(ReadTestFile(kept), "garbage\n");
  EXPECT_EQ(ReadTestFile(hive_path()), "garbage\n");
  // A second copy in the same second gets a name of its own.
  std::string again;
  ASSERT_TRUE(RegistryKeepFileAside(&again, &error)) << error;
  EXPECT_NE(again, kept);
  EXPECT_EQ(FilesKeptAside(dir_.path()).size(), 2u);
}

TEST_F(RegistryTest, TheReportNamesEachLineLeftOutAndAReloadReadsTheFileAgain) {
  WriteHive(
      "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n"
      "\"a\"=dword:000000001\n\"b\"=dword:00000002\n");
  HiveReadReport report = RegistryReadReport();
  EXPECT_EQ(report.state, HiveReadReport::State::kRead);
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].line, 3u);
  EXPECT_EQ(report.skipped[0].value_name, u"a");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"K", &key), ERROR_SUCCESS);
  uint32_t n = 0, size = 4;
  EXPECT_EQ(RegQueryValueEx(key, u"b", nullptr, reinterpret_cast<uint8_t*>(&n), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(n, 2u);
  RegCloseKey(key);

  // Writes to the disk behind the registry's back. The old report stays until RegistryReload,
  // after which both the skipped line and the key K are gone.
  WriteTestFile(hive_path(), "Windows Registry Editor Version 5.00\n");
  EXPECT_EQ(RegistryReadReport().skipped.size(), 1u) << "the hive in memory until a reload";
  RegistryReload();
  report = RegistryReadReport();
  EXPECT_EQ(report.state, HiveReadReport::State::kRead);
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"K", &key), ERROR_FILE_NOT_FOUND);
}

// An absent file has a state of its own, distinct from a file that is there but is not a hive.
TEST_F(RegistryTest, AMissingFileIsNoProblem) {
  const HiveReadReport report = RegistryReadReport();
  EXPECT_EQ(report.state, HiveReadReport::State::kNoFile);
  EXPECT_TRUE(report.skipped.empty());
}

TEST_F(RegistryTest, AFailedFlushKeepsTheOldFile) {
  const std::string old = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n";
  WriteHive(old);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"B", &key), ERROR_SUCCESS);
  // A write fails, even for root, beyond the process's file size limit.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Sixteen bytes are fewer than the header line alone (37 with its line feed), so the write
  // cannot complete. The hard limit is left as it was, because an unprivileged process could not
  // raise it again afterwards.
  const struct rlimit small = {16, saved.rlim_max};
  // Exceeding the limit raises SIGXFSZ, whose default action ends the process; ignored, it lets
  // the write fail with an error instead. So it is set before the limit is lowered, and put back
  // after the limit is restored.
  signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // (Its message, "File too large", goes to standard error, which the limit would cut if it
  // were captured in a file.)
  const long flushed = RegFlushKey(key);
  // The limit is lifted before the result is checked, so that it cannot cut short what the test
  // itself may write to a file.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(flushed, ERROR_WRITE_FAULT);
  RegCloseKey(key);
  EXPECT_EQ(ReadTestFile(hive_path()), old);
  // Nothing of the failed write is left beside it.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir_.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The full listing is compared, so a leftover under any name would show. The entries program and
  // storage are there without this test making them.
  EXPECT_EQ(names, (std::vector<std::string>{"program", "registry.reg", "storage"}));
}

}  // namespace
}  // namespace platform
