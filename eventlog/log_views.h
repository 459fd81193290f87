// The window side of the event log: the counter texts. The views themselves (DrainLog,
// FillUserLog, ShowUserLog, ShowActivityLog) are handlers of the control window, CftpDlg, and
// live in log_views.cc.
//
// Thread contract: user-interface thread.
#pragma once

#include <cstdint>
#include <string>

// The text of a byte counter: the count below 1024, then tenths of Kb (1024 bytes) below 1024000,
// then tenths of Mb (1024000 bytes), each tenth truncated; "MEMLOW" once the platform has
// reported low memory.
void FormatByteCount(uint32_t count, std::u16string& text);
