/*
 * Judges from a directory's mode, its POSIX access list and the user and group databases whether
 * anyone besides its owner and root may write it, and names the chmod that ends it.
 * FindOtherWriters starts with the mode bits and reads the access list only when the group write
 * bit is set. Each group that may write then has to pass IsPrivateGroupOf. The walk through the
 * user database has one position for the whole process, so these calls must not overlap between
 * threads.
 */
#include "platform/directory_writers.h"

#include <endian.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Room for one entry of the user or group database.
constexpr size_t kEntryBytes = 16384;

// The strings in `*pw` point into `*buf`, which must therefore outlive it. A missing user and a
// failed lookup both give false.
bool FindUser(uid_t uid, struct passwd* pw, std::vector<char>* buf) {
  struct passwd* found = nullptr;
  buf->resize(kEntryBytes);
  return getpwuid_r(uid, pw, buf->data(), buf->size(), &found) == 0 && found != nullptr;
}

bool FindGroup(gid_t gid, struct group* gr, std::vector<char>* buf) {
  struct group* found = nullptr;
  buf->resize(kEntryBytes);
  return getgrgid_r(gid, gr, buf->data(), buf->size(), &found) == 0 && found != nullptr;
}

// Whether any user but `owner` and root has `gid` as its own group.
bool HasOtherPrimaryMember(gid_t gid, uid_t owner) {
  // A group's member list need not name the users who have it as their primary group, so the user
  // database itself is searched, up to the first match.
  std::vector<char> buf(kEntryBytes);
  struct passwd pw;
  struct passwd* found = nullptr;
  bool other = false;
  setpwent();
  while (!other && getpwent_r(&pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    other = pw.pw_gid == gid && pw.pw_uid != owner && pw.pw_uid != 0;
  }
  endpwent();
  return other;
}

std::string UserName(uid_t uid) {
  struct passwd pw;
  std::vector<char> buf;
  return FindUser(uid, &pw, &buf) ? pw.pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  struct group gr;
  std::vector<char> buf;
  return FindGroup(gid, &gr, &buf) ? gr.gr_name : std::to_string(gid);
}

// The entries of the directory's access list (none where it has only its mode).
std::vector<posix_acl_xattr_entry> AccessList(const std::string& path) {
  std::vector<char> raw(sizeof(posix_acl_xattr_header) + 64 * sizeof(posix_acl_xattr_entry));
  ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", raw.data(), raw.size());
  // More than 64 entries do not fit the first buffer: ask for the size, then read again.
  if (n < 0 && errno == ERANGE) {
    n = getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
    if (n > 0) {
      raw.resize(static_cast<size_t>(n));
      n = getxattr(path.c_str(), "system.posix_acl_access", raw.data(), raw.size());
    }
  }
  std::vector<posix_acl_xattr_entry> entries;
  // The signed comparison also catches the -1 of a failed read.
  if (n < static_cast<ssize_t>(sizeof(posix_acl_xattr_header))) return entries;
  posix_acl_xattr_header header;
  std::memcpy(&header, raw.data(), sizeof(header));
  if (le32toh(header.a_version) != POSIX_ACL_XATTR_VERSION) return entries;
  // The entries follow the header back to back, little-endian; an incomplete one at the end is not
  // read.
  for (size_t at = sizeof(header); at + sizeof(posix_acl_xattr_entry) <= static_cast<size_t>(n);
       at += sizeof(posix_acl_xattr_entry)) {
    posix_acl_xattr_entry e;
    std::memcpy(&e, raw.data() + at, sizeof(e));
    e.e_tag = le16toh(e.e_tag);
    e.e_perm = le16toh(e.e_perm);
    e.e_id = le32toh(e.e_id);
    entries.push_back(e);
  }
  return entries;
}

// With an access list, g-w clears the mask, so this one command also stops the named users and
// groups.
OtherWriters GroupMayWrite(const std::string& who) { return {true, "chmod g-w", who}; }

}  // namespace

// A user or group that cannot be looked up counts as not private. An owner whose primary group is
// `gid` passes with an empty member list; one further listed name other than root fails it.
bool IsPrivateGroupOf(gid_t gid, uid_t owner) {
  struct passwd pw;
  struct group gr;
  std::vector<char> user_buf, group_buf;
  if (!FindUser(owner, &pw, &user_buf) || !FindGroup(gid, &gr, &group_buf)) return false;
  bool owner_belongs = pw.pw_gid == gid;
  for (char** member = gr.gr_mem; *member != nullptr; ++member) {
    if (std::strcmp(*member, pw.pw_name) == 0) {
      owner_belongs = true;
    } else if (std::strcmp(*member, "root") != 0) {
      return false;
    }
  }
  return owner_belongs && !HasOtherPrimaryMember(gid, owner);
}

OtherWriters FindOtherWriters(const std::string& path, const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return {true, "chmod o-w", ""};
  if ((st.st_mode & S_IWGRP) == 0) return {};  // the group's bits are the access list's mask
  const std::vector<posix_acl_xattr_entry> entries = AccessList(path);
  if (entries.empty()) {
    if (IsPrivateGroupOf(st.st_gid, st.st_uid)) return {};
    return GroupMayWrite("its group " + GroupName(st.st_gid) + " is not its owner's alone");
  }
  // With an access list, the group's mode bits are its mask: a named entry writes when both its
  // own permission and the mask say so.
  for (const posix_acl_xattr_entry& e : entries) {
    // The entries for the owner, the mask and all others match none of the tests below: the owner
    // may write, and the mode bits above already answered for the other two.
    if ((e.e_perm & ACL_WRITE) == 0) continue;
    if (e.e_tag == ACL_USER && e.e_id != st.st_uid && e.e_id != 0) {
      return GroupMayWrite("its access list lets the user " + UserName(e.e_id) + " write");
    }
    // This entry carries no id of its own; it stands for the directory's group, hence st_gid.
    if (e.e_tag == ACL_GROUP_OBJ && !IsPrivateGroupOf(st.st_gid, st.st_uid)) {
      return GroupMayWrite("its group " + GroupName(st.st_gid) + " is not its owner's alone");
    }
    if (e.e_tag == ACL_GROUP && !IsPrivateGroupOf(e.e_id, st.st_uid)) {
      return GroupMayWrite("its access list lets the group " + GroupName(e.e_id) + " write");
    }
  }
  return {};
}

}  // namespace platform
