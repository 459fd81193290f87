// The device directory: the one host folder that plays the handheld. It holds the registry hive
// ("registry.reg"), the device's file system ("storage/", the device path "\") and, beside it, the
// program's own folder ("program/", program_folder.h).
//
// Its location is the environment variable VORSEND_DEVICE_DIR, else $XDG_DATA_HOME/vorsend, else
// ~/.local/share/vorsend. It is created when missing.
//
// Thread contract: DeviceStartup runs once, before other threads start; the rest is read-only
// afterwards and safe from any thread.
#pragma once

#include <string>

namespace platform {

// The device directory's host path (decided at the first call).
const std::string& DeviceDirectory();

// The command line's choice of the device directory instead of the environment's; before the
// first DeviceDirectory call.
void SelectDeviceDirectory(const std::string& dir);

// False with the reason in `*error` when the environment names the device directory with an empty
// text (VORSEND_DEVICE_DIR set but empty), which no program takes for the default. The command
// line's choice counts first.
bool DeviceDirectoryNamed(std::string* error);

// Creates the device directory alone (not its folders), for a program that only edits the hive.
// False with a message for the operator in `*error`.
bool MakeDeviceDirectory(std::string* error);

// Whether only its owner and root may write the device directory, as the administrator's
// programs require before they read or write the hive in it: anyone else who may write there
// could plant or replace the hive. Its group may write it when that group is its owner's alone
// (a user-private group). False with the refusal ("... is writable by others: chmod o-w ...", or
// "chmod g-w" and who else may write) in `*refusal`; a directory that cannot be looked at is left
// to the calls that use it. Reads the user and group databases: the main thread, at start.
bool DeviceDirectoryIsPrivate(std::string* refusal);

// Creates the device directory, its storage folder and the program's folder, and opens the
// storage root. Returns false with a message for the operator in `*error`.
bool DeviceStartup(std::string* error);

// The host path of the program's own folder.
std::string ProgramHostFolder();
// Makes the program's folder when it is missing. False when it cannot be made.
bool EnsureProgramFolder();

// Descriptor of the storage root (an O_PATH directory), or -1 before DeviceStartup succeeded.
int StorageRootFd();
// Opens the storage root of a device directory without making anything, for a program that only
// checks device paths. False when there is no storage folder.
bool OpenExistingStorage();

// Whether this process may write `folder` (or, where it is missing, the folder that would hold it).
bool MayChangeFolder(const std::string& folder);

// Tests: use `dir` as the device directory from now on (closes the old storage root).
void SetDeviceDirectoryForTesting(const std::string& dir);

}  // namespace platform
