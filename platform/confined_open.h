// Internal to platform/: opening a path inside a root folder so that nothing outside it can be
// reached. "..", symlinks and absolute symlinks resolve as if the root were "/" (the kernel's
// RESOLVE_IN_ROOT), by one of two ways:
//
// - the kernel's openat2 with RESOLVE_IN_ROOT, where the kernel and the process's sandbox allow it;
// - a walk of our own, for where openat2 is refused (ENOSYS from an older kernel or from a seccomp
//   filter that cannot look into its arguments, EPERM from a filter that refuses it): one
//   component at a time with O_PATH|O_NOFOLLOW, each symlink read through the descriptor of the
//   link itself and resolved again from inside the root, ".." taken from the walk's own record of
//   the folders it passed (never the file system's parent, which a folder moved away would leave
//   outside), and at most kMaxSymlinks links per lookup, as the kernel allows.
//
// The way is chosen once per process, at the first lookup: the walk where openat2 is refused. The
// platform's environment variable VORSEND_CONFINEMENT forces one ("walk" or "openat2", the latter
// without a fallback); it is there for the tests, which run the confinement both ways.
//
// Both return a descriptor (close-on-exec) or -1 with errno set; a rename that raced the lookup is
// EAGAIN, which the caller may try again.
#pragma once

namespace platform::internal {

enum class ConfinementWay { kKernel, kWalk };

// The way of this process (decided on the first call; `root` is probed when nothing forces it).
ConfinementWay ChosenConfinementWay(int root);

// `relative` is a "/"-separated path below `root` ("." for the root itself; a leading "/" is the
// root too). `flags` and `mode` as for openat.
int OpenInRootByKernel(int root, const char* relative, int flags, unsigned mode);
int OpenInRootByWalk(int root, const char* relative, int flags, unsigned mode);

// The kernel's limit of symlinks followed in one lookup.
constexpr int kMaxSymlinks = 40;

}  // namespace platform::internal
