// MLSD and MLST: listings for programs (fileservice/machine_facts.h), the names in the code page
// as LIST sends them, paths confined like every other. MLSD goes over the data connection as LIST
// does; MLST answers on the control connection.
//
// Thread contract: the session's own thread only.
#pragma once

struct FtpSession;

// MLSD [folder]: the folder's entries over the data connection; 501 for a file, 550 for a path
// that does not exist.
int ListMachineDirectory(FtpSession* session, const char* argument);
// MLST [path]: the one entry on the control connection, "250-", the entry, "250 End.".
int ListMachineEntry(FtpSession* session, const char* argument);
