// Where the engine's threads send their log texts: the target InitServer was given.
//
// Thread contract: set by the controlling thread, read by any engine thread.
#pragma once

#include "eventlog/log_queue.h"

LogTarget* ServerLogTarget();
void SetServerLogTarget(LogTarget* log_target);
