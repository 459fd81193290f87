// Who, besides its owner and root, may write a directory: the others (o+w), the members of its
// group (g+w) unless that group is its owner's alone (a user-private group with no other member),
// and the users and groups its POSIX access list lets write.
//
// Thread contract: reads the user and group databases (an enumeration of the users, which is
// not safe beside another thread's); call it from the main thread at start.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform {

// How others may write a directory, for the operator's refusal.
struct OtherWriters {
  bool any = false;
  std::string fix;  // the command that takes their right away: "chmod o-w", "chmod g-w"
  std::string who;  // who may write, when it is not plain "others": "its group staff is not its
                    // owner's alone", "its access list lets the user eve write"
};

// Who else may write the directory `path`, whose status is `st`.
OtherWriters FindOtherWriters(const std::string& path, const struct stat& st);

// Whether the group `gid` holds no user but `owner` (as its own group or by name) and root, and
// holds `owner`: the user-private group of `owner`.
bool IsPrivateGroupOf(gid_t gid, uid_t owner);

}  // namespace platform
