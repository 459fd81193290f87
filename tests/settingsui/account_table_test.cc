// The Users page's account rules over the live settings: list lines, the slot a store goes to,
// deletion closing the gap, names and passwords in the code page, digests instead of passwords.
#include "settingsui/account_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/password_hash.h"
#include "session/session.h"
#include "tests/support/device_fixture.h"

namespace {

using settingsui::AccountChange;
using settingsui::AccountStore;

class AccountTableTest : public DeviceTest {
 protected:
  // Replaces the whole table, so a test can count on its first account going to slot 0.
  void SetUp() override {
    DeviceTest::SetUp();
    UserAccount empty[kAccountSlots];
    SetAccounts(empty);
  }

  // The argument order here differs from the order of AccountChange, where the kept digest comes
  // before rw and enabled. With neither a password nor a digest given, the account is stored
  // without a password.
  static AccountStore Store(const std::string& name, const std::string& password = "",
                            int32_t rw = 1, int32_t enabled = 1,
                            const std::string& kept_digest = "") {
    return settingsui::StoreAccount({name, password, kept_digest, rw, enabled});
  }
  static std::vector<std::u16string> Lines() { return settingsui::AccountListLines(); }
  static UserAccount Slot(int i) {
    UserAccount a;
    CopyAccount(i, &a);
    return a;
  }
  static bool LogsIn(const char* user, const char* password) {
    FtpSession session{};
    return FindAccount(&session, user, password) == 1;
  }
};

TEST_F(AccountTableTest, ListLineShowsStateModePasswordAndName) {
  // A nonzero enabled or rw counts as set, hence 7 and 3 in the last case. The stars stand for any
  // stored password, whatever its length, so the digest is not shown.
  struct Case {
    int32_t enabled, rw;
    const char* passwd;
    const char* id;
    const char* line;
  } cases[] = {
      {1, 1, "$argon2id$x", "bob", "[on]\tRW\t****\tbob"},
      {0, 1, "$argon2id$x", "bob", "[off]\tRW\t****\tbob"},
      {1, 0, "", "ro", "[on]\tR\tnone\tro"},
      {7, 3, "", "odd", "[on]\tRW\tnone\todd"},
  };
  for (const Case& c : cases) {
    UserAccount a;
    a.enabled = c.enabled;
    a.rw = c.rw;
    std::strcpy(a.passwd, c.passwd);
    std::strcpy(a.id, c.id);
    EXPECT_EQ(settingsui::AccountListLine(a), c.line);
  }
}

TEST_F(AccountTableTest, EmptyTableHasNoLinesAndNoSelectableSlot) {
  EXPECT_TRUE(Lines().empty());
  // -1 and 10 lie just outside the ten slots and must be answered with false, not used as an
  // index.
  for (int position : {-1, 0, 9, 10}) EXPECT_FALSE(settingsui::AccountInUse(position));
  EXPECT_FALSE(settingsui::DeleteAccount(0));
}

TEST_F(AccountTableTest, StoringTheSameNameTwiceReplacesTheAccount) {
  ASSERT_EQ(Store("bob", "one", 1, 1), AccountStore::kStored);
  ASSERT_EQ(Store("bob", "", 0, 0), AccountStore::kStored);
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"[off]\tR\tnone\tbob"}));
  EXPECT_EQ(settingsui::AccountSlotFor("bob"), 0);
  // A name that is not in the table gets the first free slot, here 1.
  EXPECT_EQ(settingsui::AccountSlotFor("Bob"), 1);  // case counts
}

TEST_F(AccountTableTest, AnEleventhNameIsRefusedAndAnExistingOneStillStored) {
  for (int i = 0; i < kAccountSlots; ++i) {
    ASSERT_EQ(Store("user" + std::to_string(i)), AccountStore::kStored);
  }
  const auto before = Lines();
  EXPECT_EQ(Store("eleventh"), AccountStore::kTableFull);
  // An empty name needs a free slot as well, and there is none left.
  EXPECT_EQ(Store(""), AccountStore::kTableFull);
  EXPECT_EQ(Lines(), before);
  EXPECT_EQ(Store("user4", "", 0), AccountStore::kStored);
  EXPECT_EQ(Lines()[4], u"[on]\tR\tnone\tuser4");
}

TEST_F(AccountTableTest, DeletingTheFirstOfThreeMovesTheOthersUp) {
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(Store(name, "pw"), AccountStore::kStored);
  ASSERT_TRUE(settingsui::DeleteAccount(0));
  // Also shows that the gap is closed in order: b goes from slot 1 to 0 and c from 2 to 1, with
  // their passwords.
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"[on]\tRW\t****\tb", u"[on]\tRW\t****\tc"}));
  EXPECT_TRUE(LogsIn("c", "pw"));
  EXPECT_FALSE(LogsIn("a", "pw"));
  EXPECT_FALSE(settingsui::AccountInUse(2));
  // The last slot has nothing below it to move up, so it has to be cleared.
  const UserAccount last = Slot(9);  // cleared entirely
  EXPECT_EQ(last.id[0], 0);
  EXPECT_EQ(last.passwd[0], 0);
  EXPECT_EQ(last.enabled, 0);
  EXPECT_EQ(last.rw, 0);
}

TEST_F(AccountTableTest, ALoginNeverMissesAnAccountThatMovesUp) {
  const std::string names[] = {"a", "b", "c"};
  for (const std::string& name : names) ASSERT_EQ(Store(name), AccountStore::kStored);
  // The editor deletes the account in slot 0 and adds it again at the end, so that the two others
  // move up each time. A login checks the two others; `epoch` (odd while the victim changes)
  // tells it which ones they are.
  std::atomic<int> epoch{0};
  std::atomic<int> victim{0};
  std::atomic<bool> done{false};
  std::atomic<int> misses{0};
  std::thread login([&] {
    while (!done.load()) {
      // The epoch is read before the victim and again after the lookups. A miss counts if the
      // epoch was even and has not changed, because then v was the account being moved during all
      // three steps; otherwise a failed login may just be the new victim's.
      const int before = epoch.load();
      const int v = victim.load();
      bool missed = false;
      for (int i = 0; i < 3; ++i) {
        if (i != v && !LogsIn(names[i].c_str(), "")) missed = true;
      }
      if (missed && before % 2 == 0 && epoch.load() == before) misses.fetch_add(1);
    }
  });
  for (int round = 0; round < 200000; ++round) {
    // The order turns by one each round: a b c becomes b c a, then c a b, then a b c again, so
    // slot 0 holds names[round % 3].
    const int first = round % 3;  // the name in slot 0
    epoch.fetch_add(1);
    victim.store(first);
    // Even again before the deletion starts, so the table changes while misses count. A lookup
    // that goes slot by slot without protection could pass slot 0 before b moves there from slot
    // 1, and then find c in slot 1.
    epoch.fetch_add(1);
    ASSERT_TRUE(settingsui::DeleteAccount(0));
    ASSERT_EQ(Store(names[first]), AccountStore::kStored);
  }
  done = true;
  login.join();
  EXPECT_EQ(misses.load(), 0);
}

TEST_F(AccountTableTest, EditRulesRenameKeepAndRemoveThePassword) {
  ASSERT_EQ(Store("bob", "secret"), AccountStore::kStored);
  // The edit hands this digest back as the kept one. It has to be stored as it is, since digesting
  // it again would break the login with the old password.
  const std::string bob_digest = Slot(0).passwd;
  // Edit with the password field left empty keeps the stored one, also under a new name.
  ASSERT_EQ(Store("alice", "", 0, 1, bob_digest), AccountStore::kStored);
  // Accounts are stored by name, so a new name takes a new slot and bob stays.
  EXPECT_EQ(Lines(),
            (std::vector<std::u16string>{u"[on]\tRW\t****\tbob", u"[on]\tR\t****\talice"}));
  EXPECT_TRUE(LogsIn("alice", "secret"));
  // Removing the password: nothing typed and nothing kept.
  ASSERT_EQ(Store("bob", "", 1, 1, ""), AccountStore::kStored);
  EXPECT_EQ(Lines()[0], u"[on]\tRW\tnone\tbob");
  // An account without a password accepts whatever is typed.
  EXPECT_TRUE(LogsIn("bob", "anything"));
}

TEST_F(AccountTableTest, AnEmptyNameLeavesTheSlotFree) {
  ASSERT_EQ(Store("bob"), AccountStore::kStored);
  // The store reports success, but a slot with an empty id still counts as free, and its password
  // opens nothing.
  ASSERT_EQ(Store("", "pw"), AccountStore::kStored);
  EXPECT_EQ(Lines().size(), 1u);
  EXPECT_FALSE(settingsui::AccountInUse(1));
  EXPECT_FALSE(LogsIn("", "pw"));
}

TEST_F(AccountTableTest, ATypedPasswordIsStoredOnlyAsItsDigest) {
  ASSERT_EQ(Store("bob", "Secret"), AccountStore::kStored);
  const UserAccount bob = Slot(0);
  EXPECT_TRUE(platform::IsPasswordDigest(bob.passwd));
  EXPECT_EQ(std::strstr(bob.passwd, "Secret"), nullptr);
  EXPECT_TRUE(LogsIn("bob", "Secret"));
  EXPECT_FALSE(LogsIn("bob", "secret"));
  ASSERT_EQ(Store("bob", "Secret", 1, 0), AccountStore::kStored);
  EXPECT_FALSE(LogsIn("bob", "Secret"));  // the enabled box cleared
}

// 39 bytes fit, counted after conversion. U+7528 takes two bytes in code page 936, so 19 of them
// and an x are 39, and three in UTF-8 (65001), where 13 make 39. A name that is too long is
// refused and leaves an empty string, not a shortened name that could belong to another account.
// The emoji is two UTF-16 units but becomes one question mark.
TEST_F(AccountTableTest, NamesMustFitTheFieldInTheCodePage) {
  struct Case {
    uint32_t code_page;
    std::u16string name;
    bool fits;
    const char* ansi;
  } cases[] = {
      {936, std::u16string(39, u'a'), true, nullptr},
      {936, std::u16string(40, u'a'), false, ""},
      {936, std::u16string(19, u'\u7528') + u"x", true, nullptr},  // 38 + 1 bytes
      {936, std::u16string(20, u'\u7528'), false, ""},             // 40 bytes
      {65001, std::u16string(13, u'\u7528'), true, nullptr},       // 39 bytes
      {65001, std::u16string(13, u'\u7528') + u"x", false, ""},
      {936, u"b\u00e9\U0001F600b", true, "b\xa8\xa6?b"},  // GBK has é, no emoji
  };
  for (const Case& c : cases) {
    platform::SetAnsiCodePageForTesting(c.code_page);
    char id[kAccountNameBytes];
    EXPECT_EQ(settingsui::AccountNameToAnsi(c.name, id), c.fits);
    // A null ansi means that only the result is checked.
    if (c.ansi) {
      EXPECT_STREQ(id, c.ansi);
    }
  }
}

TEST_F(AccountTableTest, CharactersTheCodePageLacksBecomeItsDefaultCharacter) {
  platform::SetAnsiCodePageForTesting(936);
  char id[kAccountNameBytes];
  ASSERT_TRUE(settingsui::AccountNameToAnsi(u"a\u0E01b", id));  // Thai is not in GBK
  EXPECT_STREQ(id, "a?b");
  std::string password;
  ASSERT_TRUE(settingsui::AccountPasswordToAnsi(u"p\u0E01", &password));
  EXPECT_EQ(password, "p?");
  EXPECT_TRUE(settingsui::AccountPasswordToAnsi(std::u16string(127, u'x'), &password));
  // The string still holds the 127 characters of the call before, so finding it empty shows that a
  // refusal clears it.
  EXPECT_FALSE(settingsui::AccountPasswordToAnsi(std::u16string(128, u'x'), &password));
  EXPECT_TRUE(password.empty());
}

}  // namespace
