// The program's own folder, the device path "\Program Files\vorsend", where the program keeps its
// own files (its own file, as the program sees it, is "\Program Files\vorsend\vorsend.exe").
//
// On the host it is the folder "program" of the device directory, beside "storage". It is not part
// of the served tree: no device path given to the file system (filesystem.h) reaches it, and
// nothing of the program is ever made in storage. Only the functions here work in it, on files
// named by their device paths.
//
// Thread contract: safe from any thread.
#pragma once

#include "platform/filesystem.h"

namespace platform {

// The program's own file as a device path.
const char16_t* ProgramFilePath();

// Creates a file directly in the program's folder, named by its device path
// ("\Program Files\vorsend\<name>"), open for writing and reading; a file of that name is
// replaced. The folder is made again when it is missing. INVALID_FILE when the path names no file
// directly in the program's folder, or when the file cannot be made.
FileHandle CreateProgramFile(const char16_t* path);
// Deletes a file made by CreateProgramFile. False when there is none.
bool DeleteProgramFile(const char16_t* path);

}  // namespace platform
