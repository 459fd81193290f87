// Other processes, by their id: whether this one may signal them, and the reload request.
//
// Thread contract: safe from any thread.
#pragma once

#include <string>

namespace platform {

// Whether process `pid` exists and this process may signal it; false with the reason in `*error`.
bool MaySignalProcess(long pid, std::string* error);

// Asks process `pid` to read its settings again (SIGHUP). False with the reason in `*error`.
bool AskProcessToReload(long pid, std::string* error);

}  // namespace platform
