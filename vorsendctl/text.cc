/*
 * Checks text given by the operator and converts it from UTF-8 to UTF-16 and, for account names
 * and passwords, on to the device's code page. Validity as UTF-8 is tested first, because the
 * later checks read the converted text; the length in the code page comes last. The first check
 * that fails puts its reason in the refusal and the result is false. AnsiToUtf8 goes the other
 * way, for showing stored names.
 */
#include "vorsendctl/text.h"

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/program_face.h"
#include "platform/wide_string.h"
#include "server/account_table.h"

namespace {

std::string CodePageName() { return "code page " + std::to_string(platform::AnsiCodePage()); }

// Validity is found by a round trip: the converted text, turned back, must give the same bytes. A
// byte such as 0xFF occurs in no UTF-8 encoding, so it cannot come back.
bool IsUtf8(const std::string& text, const std::u16string& wide) {
  return platform::WideToUtf8(wide) == text;
}

// C0 (a line end would end the greeting's reply, a tab the list's column), DEL and C1.
bool HoldsControlCharacter(const std::u16string& text) {
  // The bounds are exact: 0x1F is refused and a space (0x20) passes; 0x7F to 0x9F are refused and
  // 0xA0 passes.
  for (const char16_t c : text) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

// An empty text is not refused here; a caller that needs one with content tests that itself, as
// CheckedAccountName does. On false `*text` may already hold the converted text and must not be
// used.
bool CheckedText(const std::string& utf8, const char* what, std::u16string* text,
                 std::string* refusal) {
  *text = platform::Utf8ToWide(utf8);
  if (!IsUtf8(utf8, *text)) {
    *refusal = std::string("the ") + what + " is not UTF-8 text";
    return false;
  }
  if (HoldsControlCharacter(*text)) {
    *refusal = std::string("the ") + what + " " + platform::QuotedText(utf8) +
               " holds a control character";
    return false;
  }
  return true;
}

bool CheckedAccountName(const std::string& utf8, char (&id)[kAccountNameBytes],
                        std::string* refusal) {
  std::u16string name;
  if (!CheckedText(utf8, "name", &name, refusal)) return false;
  if (name.empty()) {
    *refusal = "the name is empty";
    return false;
  }
  // Asked before the conversion, so that a failure of AccountNameToAnsi below can be reported as a
  // matter of length.
  if (!platform::AnsiRepresents(name)) {
    *refusal = "the name " + platform::QuotedText(utf8) + " has characters that " + CodePageName() +
               " lacks";
    return false;
  }
  if (!AccountNameToAnsi(name, id)) {
    // The name did not fit `id`, so it is converted once more into a buffer eight times as large,
    // only to count its bytes for the message.
    char longer[kAccountNameBytes * 8];
    const size_t bytes = platform::WideToAnsi(name, longer, sizeof(longer));
    *refusal = "the name " + platform::QuotedText(utf8) + " takes " + std::to_string(bytes) +
               " bytes in " + CodePageName() + "; a name takes at most " +
               std::to_string(kAccountNameBytes - 1);
    return false;
  }
  return true;
}

// Repeats the checks of CheckedText instead of calling it, because that function quotes the text
// in its refusal and a password must not be shown.
bool CheckedPassword(const std::string& utf8, std::string* narrow, std::string* refusal) {
  std::u16string password = platform::Utf8ToWide(utf8);
  bool ok = false;
  if (!IsUtf8(utf8, password)) {
    *refusal = "the password is not UTF-8 text";
  } else if (password.empty()) {
    *refusal = "the password is empty (an account without a password takes any password)";
  } else if (HoldsControlCharacter(password)) {
    // Never shown: it is the password. A tab or an escape is most often a slip of the keys.
    *refusal = "the password holds a control character (a tab, an escape or the like)";
  } else if (!platform::AnsiRepresents(password)) {
    *refusal = "the password has characters that " + CodePageName() + " lacks";
  } else if (!AccountPasswordToAnsi(password, narrow)) {
    *refusal = "the password takes more than " + std::to_string(kAccountPasswordBytes) +
               " bytes in " + CodePageName() + ", the most a client can send";
  } else {
    ok = true;
  }
  for (char16_t& c : password) c = 0;
  return ok;
}

std::string AnsiToUtf8(const char* ansi) {
  // Sized for a stored account name, with two units for each byte of its field. The capacity
  // passed on is in units, not bytes.
  char16_t wide[kAccountNameBytes * 2];
  platform::AnsiToWide(ansi, wide, std::size(wide));
  return platform::WideToUtf8(wide);
}
