#include "vorsendctl/text.h"

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/wide_string.h"
#include "server/account_table.h"

namespace {

std::string CodePageName() { return "code page " + std::to_string(platform::AnsiCodePage()); }

bool IsUtf8(const std::string& text, const std::u16string& wide) {
  return platform::WideToUtf8(wide) == text;
}

}  // namespace

bool CheckedText(const std::string& utf8, const char* what, std::u16string* text,
                 std::string* refusal) {
  *text = platform::Utf8ToWide(utf8);
  if (!IsUtf8(utf8, *text)) {
    *refusal = std::string("the ") + what + " is not UTF-8 text";
    return false;
  }
  for (const char16_t c : *text) {
    if (c < 0x20 || c == 0x7F) {
      *refusal = std::string("the ") + what + " holds a control character";
      return false;
    }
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
  if (!platform::AnsiRepresents(name)) {
    *refusal = "the name \"" + utf8 + "\" has characters that " + CodePageName() + " lacks";
    return false;
  }
  if (!AccountNameToAnsi(name, id)) {
    char longer[kAccountNameBytes * 8];
    const size_t bytes = platform::WideToAnsi(name, longer, sizeof(longer));
    *refusal = "the name \"" + utf8 + "\" takes " + std::to_string(bytes) + " bytes in " +
               CodePageName() + "; a name takes at most " + std::to_string(kAccountNameBytes - 1);
    return false;
  }
  return true;
}

bool CheckedPassword(const std::string& utf8, std::string* narrow, std::string* refusal) {
  std::u16string password = platform::Utf8ToWide(utf8);
  bool ok = false;
  if (!IsUtf8(utf8, password)) {
    *refusal = "the password is not UTF-8 text";
  } else if (password.empty()) {
    *refusal = "the password is empty (an account without a password takes any password)";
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
  char16_t wide[kAccountNameBytes * 2];
  platform::AnsiToWide(ansi, wide, std::size(wide));
  return platform::WideToUtf8(wide);
}
