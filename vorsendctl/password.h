// The new password of an account, as vorsendctl passwd takes it: the first line of standard input,
// or, when standard input is a terminal, typed twice without echo.
#pragma once

#include <string>

// The password in the code page into `*narrow` (checked as CheckedPassword checks it). False with
// the reason in `*refusal`: no line, the two typed lines differ, or the password is refused.
bool ReadNewPassword(const std::string& name, std::string* narrow, std::string* refusal);
