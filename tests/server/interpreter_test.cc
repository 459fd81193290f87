/*
 * Runs the FTP command interpreter one line at a time through the session fixture and compares
 * exact reply bytes, the session's fields and the logged lines. Run hands over a command line and
 * returns the reply, with an optional result whose 0 ends the session; tests set or read fields
 * such as logged_in and access_mode directly, so they can begin in a state without logging in.
 * LoggedLines returns what was logged since its last call, which is why several tests call it once
 * just to empty the log. Code page, settings, the loaded certificate and the stop event are not
 * part of the session, so a test that changes one has to mind what the next step or test will
 * find.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/tls_certificate.h"
#include "platform/tls_server.h"
#include "server/command_interpreter.h"
#include "server/login_limits.h"
#include "server/session_table.h"
#include "session/replies.h"
#include "tests/support/session_fixture.h"

namespace {

namespace fs = std::filesystem;

// The two gates answer with different codes and texts, so comparing a reply with these shows which
// gate refused, not merely that one did.
constexpr char kLoginRefusal[] = "530 Please login with USER and PASS.\r\n";
constexpr char kAccessRefusal[] = "550 Operation not permitted.\r\n";

using Interpreter = SessionTest;

// The command set with its two gates, written out here rather than read from the interpreter's
// table, in the order the words are tried. Each row has a line that the command recognises; a
// data command's line names a file that does not exist, so that no data connection is waited for.
struct GatedCommand {
  CommandRow::Match match;
  // Compared with its case. A prefix word that ends in a space demands that separator: "USERbob"
  // does not match "USER ", while "HELPx" does match "HELP".
  const char* word;
  bool needs_login;
  bool needs_access;
  bool access_first;  // the access gate comes before the login gate
  // Null for the listings, which the gate test then skips.
  const char* line;
};
using M = CommandRow::Match;
// EPSV has two rows, an exact one for the bare word and a prefix with a space for its arguments,
// so something like "EPSVx" matches neither. A command added to the interpreter's table needs its
// row here at the same place, because the two tables are compared index by index.
constexpr GatedCommand kGatedCommands[] = {
    {M::kExact, "QUIT", false, false, false, "QUIT"},
    {M::kPrefix, "USER ", false, false, false, "USER bob"},
    {M::kPrefix, "PASS ", false, false, false, "PASS secret"},
    {M::kPrefix, "HELP", false, false, false, "HELP SITE"},
    {M::kPrefix, "SYST", false, false, false, "SYST"},
    {M::kPrefix, "NOOP", false, false, false, "NOOP"},
    {M::kPrefix, "SIZE ", true, false, false, "SIZE missing.bin"},
    {M::kPrefix, "RNFR ", true, true, false, "RNFR missing.bin"},
    {M::kPrefix, "RNTO ", true, true, false, "RNTO other.bin"},
    {M::kPrefix, "PORT ", true, false, false, "PORT 127,0,0,1,4,1"},
    {M::kExact, "PWD", true, false, false, "PWD"},
    {M::kExact, "XPWD", true, false, false, "XPWD"},
    {M::kPrefix, "CDUP", true, false, false, "CDUP"},
    {M::kPrefix, "CWD ", true, false, false, "CWD missing"},
    {M::kPrefix, "PASV", true, false, false, "PASV"},
    {M::kPrefix, "EPRT ", true, false, false, "EPRT |1|127.0.0.1|1025|"},
    {M::kExact, "EPSV", true, false, false, "EPSV"},
    {M::kPrefix, "EPSV ", true, false, false, "EPSV ALL"},
    {M::kPrefix, "LIST", true, false, false, nullptr},
    {M::kPrefix, "NLST", true, false, false, nullptr},
    {M::kPrefix, "RETR ", true, false, false, "RETR missing.bin"},
    {M::kPrefix, "STOR ", true, true, false, "STOR new.bin"},
    {M::kExact, "TYPE I", true, false, false, "TYPE I"},
    {M::kExact, "TYPE A", true, false, false, "TYPE A"},
    {M::kPrefix, "XMKD ", true, true, true, "XMKD made"},
    {M::kPrefix, "MKD ", true, true, true, "MKD made"},
    {M::kPrefix, "XRMD ", true, true, false, "XRMD missing"},
    {M::kPrefix, "RMD ", true, true, false, "RMD missing"},
    {M::kPrefix, "DELE ", true, true, false, "DELE missing.bin"},
    {M::kPrefix, "REST ", true, false, false, "REST 5"},
    {M::kPrefix, "APPE ", true, true, false, "APPE new.bin"},
    {M::kPrefix, "MDTM ", true, false, false, "MDTM missing.bin"},
    {M::kPrefix, "MFMT ", true, true, false, "MFMT 20200102030405 missing.bin"},
    {M::kPrefix, "MLSD", true, false, false, nullptr},
    {M::kPrefix, "MLST", true, false, false, "MLST missing.bin"},
    {M::kExact, "FEAT", false, false, false, "FEAT"},
    {M::kPrefix, "OPTS ", false, false, false, "OPTS UTF8 ON"},
    {M::kPrefix, "AUTH ", false, false, false, "AUTH KERBEROS"},
    {M::kPrefix, "PBSZ ", false, false, false, "PBSZ 0"},
    {M::kPrefix, "PROT ", false, false, false, "PROT P"},
    {M::kExact, "CCC", false, false, false, "CCC"},
};

TEST_F(Interpreter, TheTableHoldsTheCommandSetInItsOrder) {
  // Must be an ASSERT: the loop uses one index for both tables and would read past the shorter one
  // if their sizes differed.
  ASSERT_EQ(kCommandTableSize, std::size(kGatedCommands));
  for (size_t i = 0; i < kCommandTableSize; ++i) {
    const CommandRow& row = kCommandTable[i];
    const GatedCommand& expected = kGatedCommands[i];
    // Making one side a std::string compares the characters, not the addresses of two literals.
    EXPECT_EQ(row.word, std::string(expected.word)) << i;
    EXPECT_EQ(row.match, expected.match) << expected.word;
    EXPECT_EQ(row.needs_login, expected.needs_login) << expected.word;
    EXPECT_EQ(row.needs_access, expected.needs_access) << expected.word;
    EXPECT_EQ(row.access_first, expected.access_first) << expected.word;
  }
}

// Each line runs in three of the four combinations of login and access. The fourth, logged in with
// access, is left out, so a command that needs access is refused in all three runs and MKD, STOR
// or DELE never touches the storage here.
TEST_F(Interpreter, EveryCommandIsGatedAsTheCommandSetSays) {
  // With a certificate loaded, AUTH, PBSZ, PROT and CCC are commands of the set.
  std::string error;
  const platform::CertificatePaths paths = platform::DeviceCertificatePaths();
  ASSERT_TRUE(platform::MakeSelfSignedCertificate(paths, "localhost", "127.0.0.1", &error))
      << error;
  ASSERT_TRUE(platform::LoadTlsServer(paths.cert, paths.key, &error)) << error;
  for (const GatedCommand& command : kGatedCommands) {
    if (command.line == nullptr) continue;  // a listing always waits for its data connection
    SCOPED_TRACE(command.line);
    // Logged out without access: the first gate that applies refuses.
    session_->logged_in = 0;
    // Both fields are set again before every Run, because a line that is let through can change
    // them: QUIT ends the login, and USER ends it and takes the access away.
    session_->access_mode = 0;
    std::string reply = Run(command.line);
    // Only this state shows the order of the gates, since both apply. MKD and XMKD answer 550
    // here, while RMD, which has the same two needs in the other order, answers 530.
    if (command.access_first) {
      EXPECT_EQ(reply, kAccessRefusal);
    } else if (command.needs_login) {
      EXPECT_EQ(reply, kLoginRefusal);
    } else {
      EXPECT_NE(reply, kLoginRefusal);
      EXPECT_NE(reply, kAccessRefusal);
    }
    // Logged out with access: only the login gate is left.
    session_->logged_in = 0;
    session_->access_mode = 1;
    reply = Run(command.line);
    if (command.needs_login) {
      EXPECT_EQ(reply, kLoginRefusal);
    } else {
      EXPECT_NE(reply, kLoginRefusal);
    }
    // Logged in, read-only: only the access gate is left.
    session_->logged_in = 1;
    session_->access_mode = 0;
    reply = Run(command.line);
    if (command.needs_access) {
      EXPECT_EQ(reply, kAccessRefusal);
    } else {
      EXPECT_NE(reply, kAccessRefusal);
      EXPECT_NE(reply, kLoginRefusal);
    }
  }
  // The certificate is loaded for the process, not for this session, and would otherwise still be
  // there for the tests that follow.
  platform::UnloadTlsServer();
  // PASV, let through, opened a listener.
  platform::CloseSocket(session_->passive_socket);
  // A closed descriptor's number can be given out again, so the field must not keep it for a later
  // close to hit.
  session_->passive_socket = platform::INVALID_SOCKET;
  // The listings: logged out they are refused before any file is made or connection waited for.
  for (const char* line : {"LIST", "LIST -l sub", "NLST", "NLST sub"}) {
    // With access granted, the login gate is the only one that can refuse, so the 530 must come
    // from it.
    session_->logged_in = 0;
    session_->access_mode = 1;
    EXPECT_EQ(Run(line), kLoginRefusal) << line;
  }
  // A command of the set in another case, or with what follows its word fused to it, is no
  // command: before login it gets the login refusal, after it the 500.
  for (const char* line : {"quit", "USERbob", "Help"}) {
    session_->logged_in = 0;
    session_->access_mode = 1;
    EXPECT_EQ(Run(line), kLoginRefusal) << line;
  }
}

// Before login an unknown word gets the same 530 as a known one that needs a login; the 500 that
// repeats the line appears only after it. "QUIT " fails because QUIT matches exactly, XCWD and
// XCUP have no row although HELP lists them, and an empty line is answered with empty quotes.
TEST_F(Interpreter, UnrecognisedLines) {
  EXPECT_EQ(Run("user bob"), kLoginRefusal);
  LogIn();
  const char* const lines[] = {"user bob", "TYPE L 8", "QUIT ", "XCWD x", "XCUP", "", "noop"};
  for (const char* line : lines) {
    EXPECT_EQ(Run(line), "500 '" + std::string(line) + "': I can not understand this command\r\n");
  }
  int result = 0;
  EXPECT_EQ(Run("QUIT", &result), "221 Goodbye\r\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(session_->logged_in, 0);
}

// The whole text would be 1037 bytes: the opening quote, 1000 letters and 36 bytes of message. The
// reply keeps the first 1020 after "500 " and still ends in CR LF, 1026 bytes in all. If the cut
// took the line end as well, the client would go on waiting for the rest of the reply.
TEST_F(Interpreter, ALongReplyIsCutNotDropped) {
  LogIn();
  const std::string line(1000, 'z');
  const std::string reply = Run(line);
  ASSERT_EQ(reply.size(), 4u + 1020u + 2u);
  EXPECT_EQ(reply.substr(0, 6), "500 'z");
  EXPECT_EQ(reply.substr(reply.size() - 2), "\r\n");
}

TEST_F(Interpreter, SimpleReplies) {
  EXPECT_EQ(Run("SYST"), "215 Windows Mobile - Brivo FTP Server\r\n");
  EXPECT_EQ(Run("NOOP"), "200 OK\r\n");
  const std::string help =
      "214-The following commands are recognized (* =>'s unimplemented):\r\n"
      " USER    PORT    STOR    MSAM*   RNTO    NLST    MKD     CDUP \r\n"
      " PASS    PASV    APPE*   MRSQ*   ABOR*   SITE*   XMKD    XCUP \r\n"
      " ACCT*   TYPE    MLFL*   MRCP*   DELE    SYST    RMD     STOU* \r\n"
      " SMNT*   STRU*   MAIL*   ALLO*   CWD     STAT*   XRMD    SIZE \r\n"
      " REIN*   MODE*   MSND*   REST*   XCWD    HELP    PWD     MDTM* \r\n"
      " QUIT    RETR    MSOM*   RNFR    LIST    NOOP    XPWD\r\n"
      "214 Help OK.\r\n";
  for (const char* line : {"HELP", "HELP SITE", "HELPx"}) EXPECT_EQ(Run(line), help) << line;
  LoggedLines();
  Run("HELP");
  const std::vector<std::string> logged = LoggedLines();
  // Nine is the command itself plus eight reply lines: the heading, six rows of commands and the
  // closing line. The log holds the reply lines without their "214-" and "214 ".
  ASSERT_EQ(logged.size(), 9u) << "the line, then each reply line";
  EXPECT_EQ(logged[1], "The following commands are recognized (* =>'s unimplemented):");
  EXPECT_EQ(logged[8], "Help OK.");
  LogIn();
  EXPECT_EQ(Run("TYPE A"), "200 Type set to A\r\n");
  EXPECT_EQ(session_->transfer_type, 0);
  EXPECT_EQ(Run("TYPE I"), "200 Type set to I\r\n");
  EXPECT_EQ(session_->transfer_type, 1);
}

// FEAT and OPTS UTF8 follow the code page, and answer the same before and after login.
TEST_F(Interpreter, FeaturesFollowTheCodePage) {
  constexpr char kNotUnderstood[] = "501 Option not understood.\r\n";
  // The part that every code page shares. It stops before the closing line so that a case can put
  // " UTF8" between the two.
  const std::string features =
      "211-Features:\r\n REST STREAM\r\n SIZE\r\n MDTM\r\n MFMT\r\n EPRT\r\n EPSV\r\n"
      " MLST type*;size*;modify*;perm*;\r\n";
  // Only "UTF8 ON" is weighed against the code page; OFF, a missing argument or another option
  // gets the same 501 everywhere. The option's words are taken in either case, unlike the command
  // words themselves.
  struct Case {
    uint32_t code_page;
    const char* line;
    std::string reply;
  } const cases[] = {
      {platform::kUtf8CodePage, "FEAT", features + " UTF8\r\n211 End\r\n"},
      {platform::kUtf8CodePage, "OPTS UTF8 ON", "200 UTF8 set to on.\r\n"},
      {platform::kUtf8CodePage, "OPTS utf8 on", "200 UTF8 set to on.\r\n"},
      {platform::kUtf8CodePage, "OPTS UTF8 OFF", kNotUnderstood},
      {platform::kUtf8CodePage, "OPTS UTF8", kNotUnderstood},
      {platform::kUtf8CodePage, "OPTS MLSTtype;", kNotUnderstood},
      {936, "FEAT", features + "211 End\r\n"},
      {936, "OPTS UTF8 ON", "501 UTF8 not supported: names are in code page 936.\r\n"},
      {936, "OPTS UTF8 OFF", kNotUnderstood},
      {1252, "FEAT", features + "211 End\r\n"},
      {1252, "OPTS UTF8 ON", "501 UTF8 not supported: names are in code page 1252.\r\n"},
  };
  // The outer loop repeats every case in both login states, since neither FEAT nor OPTS has a
  // gate.
  for (const int logged_in : {0, 1}) {
    for (const Case& c : cases) {
      platform::SetAnsiCodePageForTesting(c.code_page);
      session_->logged_in = logged_in;
      EXPECT_EQ(Run(c.line), c.reply) << c.code_page << " " << c.line << " login " << logged_in;
    }
  }
  // The last case left code page 1252, under which FEAT has no UTF8 line, and the log expected
  // below contains one.
  platform::SetAnsiCodePageForTesting(platform::kUtf8CodePage);
  LoggedLines();
  Run("FEAT");
  EXPECT_EQ(LoggedLines(),
            (std::vector<std::string>{"FEAT", "Features:", " REST STREAM", " SIZE", " MDTM",
                                      " MFMT", " EPRT", " EPSV", " MLST type*;size*;modify*;perm*;",
                                      " UTF8", "End"}));
  // Only the exact word is FEAT; the feature list takes no argument.
  LogIn();
  EXPECT_EQ(Run("FEAT x"), "500 'FEAT x': I can not understand this command\r\n");
  // The row's word is "OPTS " with its space, so the bare word matches no row.
  EXPECT_EQ(Run("OPTS"), "500 'OPTS': I can not understand this command\r\n");
}

TEST_F(Interpreter, AnonymousLogin) {
  // The name is recognised whatever its case, and the log name is then the lower-case form, not
  // what the client typed.
  EXPECT_EQ(Run("USER ANONYMOUS"),
            "331 Guest login ok, send your complete e-mail address as password.\r\n");
  EXPECT_STREQ(session_->log_user_name, "anonymous");
  EXPECT_EQ(Run("PASS joe@example.com"), "230 Guest login ok\r\n");
  EXPECT_EQ(session_->logged_in, 1);
  EXPECT_EQ(session_->access_mode, 1);

  // With the setting off, "anonymous" is a name like any other: it is asked for a password, and
  // without an account of that name the login fails.
  StoreSetting(ServerSettings.anonym, 0);
  session_->logged_in = 0;
  EXPECT_EQ(Run("USER anonymous"), "331 Password required for anonymous.\r\n");
  EXPECT_EQ(Run("PASS x"), "530 Not logged in, user or password incorrect\r\n");
  EXPECT_EQ(session_->logged_in, 0);
}

TEST_F(Interpreter, AccountLogin) {
  UserAccount a;
  a.enabled = 1;
  a.rw = 0;
  std::strcpy(a.id, "bob");
  ASSERT_TRUE(SetAccountPassword(&a, "pw"));
  // Stored at index 2 and not at the start, so the login has to find the account by its id.
  SetAccount(2, a);

  EXPECT_EQ(Run("PASS pw"), "530 Not logged in, user or password incorrect\r\n") << "no USER";
  // An empty name is refused at once with the gate's 530 and never gets as far as the 331 that
  // asks for a password.
  EXPECT_EQ(Run("USER "), kLoginRefusal);
  EXPECT_EQ(Run("USER bob"), "331 Password required for bob.\r\n");
  EXPECT_STREQ(session_->log_user_name, "bob");
  EXPECT_EQ(Run("PASS pw"), "230 User bob logged in.\r\n");
  EXPECT_EQ(session_->logged_in, 1);
  // The access mode is the account's rw, so this login passes the login gate and is stopped by the
  // access gate on the next line.
  EXPECT_EQ(session_->access_mode, 0);
  EXPECT_EQ(Run("DELE x"), kAccessRefusal);
  // A later USER ends that login: a wrong password then leaves the session logged out.
  EXPECT_EQ(Run("USER mallory"), "331 Password required for mallory.\r\n");
  // Checked before any PASS: it is USER that ends the old login, not the failed password after it.
  EXPECT_EQ(session_->logged_in, 0);
  EXPECT_EQ(session_->access_mode, 0);
  EXPECT_EQ(Run("PASS nope"), "530 Not logged in, user or password incorrect\r\n");
  EXPECT_EQ(session_->logged_in, 0);
  EXPECT_EQ(Run("PWD"), kLoginRefusal);
  EXPECT_STREQ(session_->log_user_name, "mallory");
  EXPECT_EQ(session_->password[0], 0) << "the password is not kept";
}

TEST_F(Interpreter, UserEndsTheLoginBeforeTheNextOne) {
  UserAccount writer;
  writer.enabled = 1;
  writer.rw = 1;
  std::strcpy(writer.id, "bob");
  ASSERT_TRUE(SetAccountPassword(&writer, "pw"));
  SetAccount(0, writer);
  // The copy takes over the enabled flag and the write permission, so its permission, id and
  // password all have to be set again.
  UserAccount reader = writer;
  reader.rw = 0;
  std::strcpy(reader.id, "ro");
  ASSERT_TRUE(SetAccountPassword(&reader, "ro-pw"));
  SetAccount(1, reader);
  // Whatever follows the USER (nothing, a wrong password, the anonymous name, an empty name), the
  // earlier login's rights are gone; a right password gives the new account's own.
  struct Case {
    const char* user_line;
    const char* pass_line;  // null: no PASS
    int logged_in;
    int access_mode;
  } const cases[] = {
      {"USER ro", nullptr, 0, 0},    {"USER ro", "PASS wrong", 0, 0},
      {"USER ", nullptr, 0, 0},      {"USER ro", "PASS ro-pw", 1, 0},
      {"USER bob", "PASS pw", 1, 1}, {"USER anonymous", "PASS a@b", 1, 1},
  };
  // Each case first logs in as the account that may write, and asserts it. A 0 found afterwards
  // can then only come from the case's own lines, not from a login that never happened.
  for (const Case& c : cases) {
    Run("USER bob");
    ASSERT_EQ(Run("PASS pw"), "230 User bob logged in.\r\n");
    ASSERT_EQ(session_->access_mode, 1);
    Run(c.user_line);
    if (c.pass_line != nullptr) Run(c.pass_line);
    EXPECT_EQ(session_->logged_in, c.logged_in) << c.user_line << " / " << c.pass_line;
    EXPECT_EQ(session_->access_mode, c.access_mode) << c.user_line << " / " << c.pass_line;
    // STOR tells the two states without access apart: 530 when logged out, 550 when logged in
    // read-only. With access it would pass both gates and go on to the upload itself, so it is not
    // tried then.
    if (c.access_mode == 0) {
      EXPECT_EQ(Run("STOR x"), c.logged_in == 0 ? kLoginRefusal : kAccessRefusal) << c.user_line;
    }
  }
}

// The steady clock does not jump when the system time is set. The cast drops fractions, so the
// result never exceeds the time that really passed.
long MillisecondsOf(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

TEST_F(Interpreter, AWrongPasswordIsAnsweredAfterAPauseAndTheThirdEndsTheSession) {
  UserAccount a;
  a.enabled = 1;
  a.rw = 1;
  std::strcpy(a.id, "bob");
  ASSERT_TRUE(SetAccountPassword(&a, "pw"));
  SetAccount(0, a);
  Run("USER bob");
  std::string reply;
  EXPECT_LT(MillisecondsOf([&] { reply = Run("PASS pw"); }), 900) << "a right one is not paused";
  EXPECT_EQ(reply, "230 User bob logged in.\r\n");
  LoggedLines();
  // Wrong passwords, and a PASS without a USER, count alike; a success between them does not
  // reset the count.
  const char* const attempts[] = {"PASS nope", "PASS pw", "PASS again"};
  // Index 1 sends an empty USER, so "PASS pw" fails there although it is the right password for
  // the account. The array has three attempts, so raising the limit above three needs more entries
  // here.
  for (int i = 0; i < kFailedLoginsPerSession; ++i) {
    Run(i == 1 ? "USER " : "USER bob");
    // Starts at a value that neither outcome uses, so a Run that left it alone would be noticed.
    int result = -1;
    EXPECT_GE(MillisecondsOf([&] { reply = Run(attempts[i], &result); }), 900) << i;
    EXPECT_EQ(reply, "530 Not logged in, user or password incorrect\r\n") << i;
    // With a limit of three the results are 1, 1 and 0: the session goes on after the first two
    // failures and ends with the third, which still gets its 530 first.
    EXPECT_EQ(result, i + 1 < kFailedLoginsPerSession ? 1 : 0) << i;
  }
  const std::vector<std::string> lines = LoggedLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "connection closed after 3 failed logins");
  EXPECT_EQ(lines[lines.size() - 2], "Not logged in, user or password incorrect")
      << "the session ends after its 530";
}

TEST_F(Interpreter, AStoppingServerDoesNotWaitForThePause) {
  std::string reply;
  std::thread stopper;
  // Timed from before the stopper starts, so that its 100 ms are inside the time measured.
  const long ms = MillisecondsOf([&] {
    stopper = std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ServerStopEvent->Set();
    });
    reply = Run("PASS x");
  });
  // Joined before the reset: a stopper that had not yet run would otherwise set the event after it
  // was cleared. A std::thread destroyed while still joinable would also end the process.
  stopper.join();
  // The event is shared beyond this session, and left set it would cut short the pause that other
  // tests measure.
  ServerStopEvent->Reset();
  EXPECT_EQ(reply, "530 Not logged in, user or password incorrect\r\n");
  EXPECT_LT(ms, static_cast<long>(kFailedLoginPauseMs) * 10) << "woken by the stop";
  // The stop comes no earlier than 100 ms after the timing starts, so a faster answer would mean
  // that the pause was never begun.
  EXPECT_GE(ms, 100);
}

TEST_F(Interpreter, OverlongUserAndPasswordAreCutAtTheirField) {
  const std::string name(600, 'n');
  // The name is cut to 127 bytes before the 331 is built, so the client sees the name the session
  // really holds, not the 600 bytes it sent.
  EXPECT_EQ(Run("USER " + name), "331 Password required for " + std::string(127, 'n') + ".\r\n");
  EXPECT_EQ(std::strlen(session_->user_name), 127u);
  EXPECT_STREQ(session_->log_user_name, "--") << "a long name is not shown";
  // An overlong password is an ordinary failed login, with no reply of its own.
  EXPECT_EQ(Run("PASS " + std::string(900, 'p')),
            "530 Not logged in, user or password incorrect\r\n");
}

TEST_F(Interpreter, Directories) {
  fs::create_directories(storage("a/b"));
  LogIn();
  EXPECT_EQ(Run("PWD"), "257 \"/\" is current directory.\r\n");
  EXPECT_EQ(Run("CWD a/b"), "250 CWD command successful.\r\n");
  EXPECT_EQ(Run("XPWD"), "257 \"/a/b\" is current directory.\r\n");
  EXPECT_EQ(Run("CWD missing"), "550 missing: can't find the directory.\r\n");
  // From /a/b two steps reach the root, and the third stays there instead of failing or leaving
  // the storage.
  EXPECT_EQ(Run("CWD ../../.."), "250 CWD command successful.\r\n");
  EXPECT_EQ(Run("PWD"), "257 \"/\" is current directory.\r\n") << "the root is the empty path";
  EXPECT_EQ(std::u16string(session_->current_directory), u"");
  // The name comes back whole, because 400 bytes and the message stay well under the 1020 at which
  // a reply is cut.
  EXPECT_EQ(Run("CWD " + std::string(400, 'x')),
            "550 " + std::string(400, 'x') + ": can't find the directory.\r\n");
}

TEST_F(Interpreter, MakeRemoveAndDeleteTexts) {
  fs::create_directories(storage("old"));
  WriteTestFile(storage("f.txt"), "x");
  LogIn();
  // The rows run in order and depend on each other. "MKD new" makes what the first "RMD new"
  // removes, so the second finds nothing; "DELE f.txt/" deletes the file in spite of the slash, so
  // the next DELE fails. Moving a row changes the replies of those after it.
  struct Case {
    const char* line;
    const char* reply;
  } const cases[] = {
      {"MKD new", "257 Directory created successfully."},
      {"MKD old", "550 old: Directory already exists."},
      {"XMKD old", "550 oldDirectory already exists."},
      {"XMKD new2", "257 Directory created successfully."},
      {"RMD new", "250 RMD command successful."},
      {"RMD new", "550 new: Directory not found.."},
      {"XRMD new2", "250 Directory deleted successfully."},
      {"XRMD new2", "550 new2Directory not found."},
      {"DELE f.txt/", "250 DELE command successful."},
      {"DELE f.txt", "550 f.txt: can't find the file."},
      {"DELE /", "550 /: can't find the file."},
      {"RMD /", "550 /: Directory not found.."},
      {"MKD ..", "550 ..: Directory already exists."},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), std::string(c.reply) + "\r\n") << c.line;
  EXPECT_TRUE(fs::is_directory(storage("old")));
  EXPECT_FALSE(fs::exists(storage("f.txt")));
}

TEST_F(Interpreter, Port) {
  LogIn();
  EXPECT_EQ(Run("PORT 127,0,0,1,4,1"), "200 PORT command successful.\r\n");
  // The last two numbers are the port's high and low byte: 4 * 256 + 1 = 1025, kept in network
  // byte order.
  EXPECT_EQ(session_->data_address.port, platform::HostToNetwork16(1025));
  EXPECT_EQ(Run("PORT 10,0,0,5,4,1"), "500 illegal client IP\r\n");
  // A refused PORT also wipes the address that the accepted one before it had stored, so no later
  // transfer can use it.
  EXPECT_EQ(session_->data_address.address, 0u);
  const char* const bad[] = {"PORT ", "PORT 1", "PORT 127,0,0,1,4", "PORT ,,,,"};
  for (const char* line : bad) {
    EXPECT_EQ(Run(line), "501 Syntax error in parameters or arguments.\r\n") << line;
  }
}

// The parent is what stands before the last backslash. "\a\b c" becomes "\a", and "\a" becomes the
// empty path, which is the root. A path that ends in a backslash loses only that: "\Storage Card\"
// becomes "\Storage Card". At the root CDUP still answers 250 and changes nothing.
TEST_F(Interpreter, CdupGoesToTheParentAndTheRootStaysTheRoot) {
  fs::create_directories(storage("a/b c/d"));
  fs::create_directories(storage("Storage Card"));
  LogIn();
  struct Case {
    const char16_t* from;
    const char16_t* to;
  } const cases[] = {
      {u"\\a\\b c\\d", u"\\a\\b c"},
      {u"\\a\\b c", u"\\a"},
      {u"\\a", u""},
      {u"\\", u""},
      {u"", u""},
      {u"\\Storage Card\\", u"\\Storage Card"},
  };
  for (const Case& c : cases) {
    // Written straight into the session, so that forms such as a lone backslash are tried without
    // having to be reached through CWD.
    platform::WideCopy(session_->current_directory, kPathUnits, c.from);
    EXPECT_EQ(Run("CDUP"), "250 CWD command successful.\r\n");
    EXPECT_EQ(std::u16string(session_->current_directory), c.to) << platform::WideToUtf8(c.from);
  }
  // The walk of a client that goes down by name and back with CDUP ends where it began.
  session_->current_directory[0] = 0;
  // CWD takes the rest of the line as one name, so "b c" needs no quotes.
  for (const char* name : {"a", "b c", "d"}) Run(std::string("CWD ") + name);
  for (int i = 0; i < 3; ++i) Run("CDUP");
  EXPECT_EQ(Run("PWD"), "257 \"/\" is current directory.\r\n");
}

TEST_F(Interpreter, PortAfterPasvIsActiveModeAgain) {
  LogIn();
  ASSERT_EQ(Run("PASV").substr(0, 4), "227 ");
  ASSERT_EQ(session_->passive, 1);
  platform::SocketAddress listening;
  // Asked for while the listener is still open, because its port is needed for the probe after it
  // has been closed.
  ASSERT_TRUE(platform::LocalAddress(session_->passive_socket, &listening));
  // A refused PORT changes nothing of the passive mode.
  EXPECT_EQ(Run("PORT 10,0,0,5,4,1"), "500 illegal client IP\r\n");
  EXPECT_EQ(session_->passive, 1);
  EXPECT_NE(session_->passive_socket, platform::INVALID_SOCKET);

  EXPECT_EQ(Run("PORT 127,0,0,1,4,1"), "200 PORT command successful.\r\n");
  EXPECT_EQ(session_->passive, 0);
  EXPECT_EQ(session_->passive_socket, platform::INVALID_SOCKET);
  // The listener is closed: nothing accepts on its port any more.
  const platform::SOCKET probe = platform::OpenTcpSocket();
  listening.address = platform::HostToNetwork32(0x7F000001);
  EXPECT_FALSE(platform::Connect(probe, listening, 2000));
  platform::CloseSocket(probe);

  ASSERT_EQ(Run("PASV").substr(0, 4), "227 ");
  EXPECT_EQ(session_->passive, 1);
  EXPECT_NE(session_->passive_socket, platform::INVALID_SOCKET);
  platform::CloseSocket(session_->passive_socket);
}

TEST_F(Interpreter, LoggingOfLinesAndReplies) {
  LoggedLines();
  Run("USER " + std::string(74, 'u'));  // 79 bytes: logged
  Run("USER " + std::string(75, 'u'));  // 80 bytes: not logged
  Run("PASS secret");
  Run("RETR %s%n");
  const std::vector<std::string> lines = LoggedLines();
  // The second USER line is missing because of its length, yet its reply is logged. PASS is logged
  // without the password, and "%s%n" appears as it was sent, so client text does not act as a
  // format string. The RETR is refused because nobody is logged in.
  const std::vector<std::string> expected = {
      "USER " + std::string(74, 'u'),
      "Password required for " + std::string(74, 'u') + ".",
      "Password required for " + std::string(75, 'u') + ".",
      "PASS ",
      "Not logged in, user or password incorrect",
      "RETR %s%n",
      "Please login with USER and PASS.",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(Interpreter, EveryLineASessionLogsNamesItsConnectionAndClient) {
  LoggedLines();
  session_->number = 17;
  std::strcpy(session_->client_address, "192.0.2.33");
  Run("NOOP");
  Run("PASS secret");
  SendReplyW(session_, 220, u"welcome");
  int texts = 0;
  // Taking a message hands it over, so the loop deletes each one; a null pointer means that the
  // log is empty.
  while (CLogMsg* m = log_.TakeLogMessage()) {
    EXPECT_EQ(m->origin().connection, 17u) << platform::WideToUtf8(m->text());
    EXPECT_STREQ(m->origin().address, "192.0.2.33") << platform::WideToUtf8(m->text());
    ++texts;
    delete m;
  }
  // The count keeps the test from passing on an empty log, where the checks in the loop would
  // never run.
  EXPECT_EQ(texts, 5) << "NOOP, OK, PASS, its refusal, the greeting";
}

TEST_F(Interpreter, CommandWordIsRecordedForTheUserLog) {
  // The word ends at a space or at the byte B0 and holds at most eight characters, so eleven
  // letters are cut to "ABCDEFGH". A line that begins with a space has an empty word. Lines that
  // are no commands have their word recorded too.
  const std::pair<std::string, std::string> cases[] = {
      {"NOOP", "NOOP"}, {"RETR file", "RETR"}, {"ABCDEFGHIJK", "ABCDEFGH"}, {"X\xB0Y", "X"},
      {"", ""},         {" lead", ""},
  };
  for (const auto& [line, word] : cases) {
    Run(line);
    EXPECT_STREQ(session_->command_word, word.c_str()) << line;
  }
}

}  // namespace

namespace {

// Without this, text holding a line end could put a second reply on the control connection: "220
// forged" would stand on a line of its own. CR and LF become one space each, so a pair gives two,
// and with the space after the code the third case shows three.
TEST_F(Interpreter, LineEndsInsideAReplyTextGoOutAsSpaces) {
  struct Case {
    std::u16string text;
    const char* wire;
  } const cases[] = {
      {u"ab\rcd", "220 ab cd\r\n"},
      {u"ab\ncd", "220 ab cd\r\n"},
      {u"\r\n220 forged\r\n", "220   220 forged  \r\n"},
      {u"plain", "220 plain\r\n"},
  };
  for (const Case& c : cases) {
    SendReplyW(session_, 220, c.text.c_str());
    EXPECT_EQ(Received(), c.wire) << platform::WideToUtf8(c.text);
    const std::string narrow = platform::WideToUtf8(c.text);
    SendReply(session_, 550, narrow.c_str());
    // The narrow reply must match the wide one in everything but its code, so the first three
    // characters of the expected text are exchanged.
    EXPECT_EQ(Received(), "550" + std::string(c.wire).substr(3)) << narrow;
  }
  // The first line goes out with "214-", the middle one without a code and the last with "214 ",
  // which is how a client finds the end of the reply.
  const char* const lines[] = {"first\rline", " middle\n", "last\r\n"};
  SendMultilineReply(session_, 214, lines, 3);
  EXPECT_EQ(Received(), "214-first line\r\n middle \r\n214 last  \r\n");
}

TEST_F(Interpreter, WideRepliesAreCutAt252BytesOnACharacterBoundary) {
  // The character takes two bytes in GBK, and the leading "a" puts each one at an odd offset.
  // After 125 of them 1 + 250 = 251 bytes are used, and the next would need 253. Without the "a",
  // 126 characters would fill the 252 exactly and the boundary would not be tested.
  const std::u16string text = u"a" + std::u16string(200, u'\u6B22');
  SendReplyW(session_, 220, text.c_str());
  const std::string reply = Received();
  std::string gbk;
  for (int i = 0; i < 125; ++i) gbk += "\xBB\xB6";
  EXPECT_EQ(reply, "220 a" + gbk + "\r\n") << "251 bytes: a 252nd would split a character";
  // The log keeps the whole text, with its code.
  const std::vector<std::string> lines = LoggedLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "220 " + platform::WideToUtf8(text));
}

}  // namespace
