// The settings by the names vorsendctl gives them (the hive's value names, "welcome" for the value
// "欢迎"): their values as text, and a change checked with the settings sheet's bounds.
//
// Thread contract: the main thread, on the loaded ServerSettings.
#pragma once

#include <string>
#include <vector>

// Every setting's name, in hive order.
std::vector<std::string> CtlSettingNames();

// Whether `name` names a setting (ASCII case ignored; "欢迎" is welcome).
bool IsCtlSetting(const std::string& name);

// "NAME=VALUE" for the setting `name` (which IsCtlSetting accepts), the value in UTF-8.
std::string CtlSettingLine(const std::string& name);

// Stores `value` (UTF-8) into the setting `name`: a number within the setting's bounds (and the
// passive range's ends in order), or a text of at most 39 characters without control characters,
// of the form the setting needs (an address). False with the reason in `*refusal`, changing
// nothing.
bool SetCtlSetting(const std::string& name, const std::string& value, std::string* refusal);

// What a running server takes of the setting `name` only at its next start ("port", "listening
// address"), or null when it takes the change at once.
const char* WhatWaitsForStart(const std::string& name);

// Whether `name` is anonymous login's switch; the login folder.
bool IsAnonymSetting(const std::string& name);
bool IsFolderSetting(const std::string& name);
