// The notice the engine posts to the control window (WM_COMMAND 1018) so that it drains its log
// and refreshes its counters: when a session ends, and every eleventh chunk of a transfer.
//
// Thread contract: the window is registered by its own thread; any engine thread posts.
#pragma once

#include <cstdint>

#include "platform/messages.h"

// WM_COMMAND id of the notice; no control bears it.
constexpr uintptr_t kRefreshDisplaysCommand = 1018;

// The line the control window shows under its counters while anonymous logins are allowed.
inline constexpr char16_t kAnonymousLoginNotice[] = u"匿名登录已开启";

// The window that receives the notice; null for none.
void RegisterRefreshWindow(platform::MessageTarget* window);

// A session has ended: the user log and the counters changed.
void PostSessionEnded();
// A transfer has moved another run of chunks: the counters changed.
void PostTransferProgress();
