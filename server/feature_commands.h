// FEAT and OPTS: the feature list clients ask for, and the options they set.
//
// FEAT lists what works: REST STREAM, SIZE, MDTM, MFMT, MLST with the facts (a "*" marks those
// OPTS MLST selected), and UTF8 with the code page UTF-8, so that a client left at its defaults
// sends and shows names in UTF-8. With any other code page UTF8 is not listed and "OPTS UTF8 ON"
// is refused, so that the client keeps the charset it was told to use. Both are answered before
// and after login.
//
// Thread contract: runs on the session's own thread.
#pragma once

struct FtpSession;

// FEAT: "211-Features:", one line per feature (each begins with a space), "211 End".
int HandleFeat(FtpSession* session, const char* argument);
// OPTS with `argument` the rest after "OPTS ": "UTF8 ON" (in any case) gives 200 with the code
// page UTF-8 and 501 with another; "MLST facts" selects the facts of MLSD and MLST (200 "MLST
// OPTS" and those it took); any other option is not understood (501).
int HandleOpts(FtpSession* session, const char* argument);
