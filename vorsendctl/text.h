// The texts vorsendctl takes from its command line and standard input (UTF-8) on their way into
// the settings: UTF-16 for the text settings, the device's code page for names and passwords.
#pragma once

#include <string>

#include "server/settings.h"

// `utf8` as UTF-16 into `*text`; false with the reason in `*refusal` when it is not UTF-8 or holds
// a control character (a line end would end the greeting's reply, a tab the list's column).
// `what` names the text in the reason.
bool CheckedText(const std::string& utf8, const char* what, std::u16string* text,
                 std::string* refusal);

// An account name in the code page: not empty, checked as above, every character in the code page
// and at most 39 bytes there. False with the reason in `*refusal`.
bool CheckedAccountName(const std::string& utf8, char (&id)[kAccountNameBytes],
                        std::string* refusal);

// A password in the code page: not empty, no control character (a tab included), every character
// in the code page, at most 127 bytes there. False with the reason in `*refusal`.
bool CheckedPassword(const std::string& utf8, std::string* narrow, std::string* refusal);

// The code-page text `ansi` (a stored name) in UTF-8.
std::string AnsiToUtf8(const char* ansi);
