// One control connection from greeting to close.
//
// Thread contract: called on the session's own thread only.
#pragma once

struct FtpSession;

// Thread entry: greets, reads and runs command lines until the session ends, then tears it down
// and frees the record.
void SessionThread(FtpSession* session);
