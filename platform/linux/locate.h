// Where a path is, for the *at system calls: a path inside the run's folder
// is the folder's handle and a bare name, so it never goes through the
// folder's name again; any other path is itself, from the working folder.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace plat::detail {

struct Located {
  int dir;
  std::string name;
};
Located Locate(const std::string& path);

// stat of `path`, the link itself unless `follow`; 0 or -1 as stat.
inline int StatAt(const std::string& path, struct stat& st, bool follow) {
  Located at = Locate(path);
  return ::fstatat(at.dir, at.name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}
inline int OpenAt(const std::string& path, int flags, mode_t mode = 0) {
  Located at = Locate(path);
  return ::openat(at.dir, at.name.c_str(), flags, mode);
}

// `name` in `dir` opened with `flags` through the symbolic link it is,
// only when the link's owner is the runner or the owner of what it led to:
// judged on the file opened and on the very link that led there, so a name
// swapped meanwhile opens nothing the rule would refuse. `link` is false
// when `name` is not a link (then nothing is opened).
struct ThroughLink {
  int fd = -1;
  bool link = false;
  bool refused = false;  // a link the rule refused (errno ELOOP)
};
ThroughLink OpenThroughLink(int dir, const char* name, int flags);

// Paths beginning with `prefix` ("dir/") are resolved through the folder
// handle `fd` from now on, until Forget(fd): whatever spelling reached a
// folder, every later step there goes through the handle that was opened
// and checked, never through the name again.
void Remember(const std::string& prefix, int fd);
void Forget(int fd);

// The folder `path` (absolute, as the system names an open file: no "."
// or ".." part) opened with `flags` by a walk from the root that follows no
// symbolic link on the way; -1 with errno set (ELOOP, ENOTDIR) when one of
// its parts is, or has become, a link.
int OpenWithoutLinks(const std::string& path, int flags);

// A new descriptor of the folder `prefix` ("dir/", or "" for the working
// folder) opened with `flags`, through the run's handle when it is the
// run's folder; -1 with errno set on failure.
int OpenFolderPart(const std::string& prefix, int flags);

}  // namespace plat::detail
