#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/locate.h"
#include "platform/linux/session_parts.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"

namespace plat::detail {

namespace {
constexpr long kMsdos = 0x4d44;
constexpr long kExfat = 0x2011BAB0;
}  // namespace

Folder::~Folder() {
  journal.Close();
  if (fd >= 0) ::close(fd);  // also lets the lock go
}

SystemError Folder::FlushNames() {
  if (!touched) return {};
  SystemError error = seam::calls.flush_folder(prefix);
  if (!error) touched = false;
  return error;
}

Folder* Folders::Of(const std::string& path, SystemError& error, const std::function<void()>& busy) {
  std::string prefix = FolderPartOf(path);
  auto found = folders_.find(prefix);
  if (found != folders_.end()) return found->second.get();
  auto folder = std::make_unique<Folder>();
  folder->prefix = prefix;
  folder->fd = OpenFolderPart(prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (folder->fd < 0 || ::fstat(folder->fd, &st) != 0) {
    error = LastSystemError();
    return nullptr;
  }
  folder->device = st.st_dev;
  folder->own_group = (st.st_mode & S_ISGID) != 0;
  struct statfs fs;
  if (::fstatfs(folder->fd, &fs) == 0 && (fs.f_type == kMsdos || fs.f_type == kExfat)) folder->links = false;
  // One run per folder at a time: two runs interleaving their batches
  // would each keep only its own change. A file system without locks runs
  // unlocked, and then no leftover is removed, since another run's files
  // could not be told from a killed one's.
  bool locked = ::flock(folder->fd, LOCK_EX | LOCK_NB) == 0;
  if (!locked && errno == EWOULDBLOCK) {
    if (busy) busy();
    locked = ::flock(folder->fd, LOCK_EX) == 0;
  }
  if (locked) folder->journal.Open(folder->fd, st);
  Folder* result = folder.get();
  folders_.emplace(prefix, std::move(folder));
  return result;
}

SystemError Folders::FlushTouched() {
  SystemError first;
  for (auto& [prefix, folder] : folders_) {
    SystemError error = folder->FlushNames();
    if (error && !first) first = error;
  }
  return first;
}

std::vector<Folder*> Folders::All() {
  std::vector<Folder*> all;
  for (auto& [prefix, folder] : folders_) all.push_back(folder.get());
  return all;
}

bool HasDefaultAccessList(int folder_fd) {
  return ::fgetxattr(folder_fd, "system.posix_acl_default", nullptr, 0) >= 0;
}

}  // namespace plat::detail
