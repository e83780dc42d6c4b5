#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/locate.h"
#include "platform/linux/session_parts.h"
#include "platform/seam.h"

namespace plat::detail {

namespace {

// A write lease is granted only while no other descriptor (of any process,
// memory mappings included) has the file open.
bool OnlyUser(int fd) {
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return false;
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return true;
}

bool NoExtendedAttributes(int fd) {
  ssize_t size = ::flistxattr(fd, nullptr, 0);
  return size == 0 || (size < 0 && errno == ENOTSUP);
}

}  // namespace

void SparePool::Remove(Spare& spare) {
  // A name that cannot be removed stays in the journal, for a later run.
  if (seam::calls.unlink(spare.path)) spare.folder->journal.Keep();
  spare.folder->touched = true;
}

void SparePool::Settle(bool durable, std::size_t max_files, std::uint64_t max_bytes) {
  std::uint64_t kept = 0;
  for (Spare& old : retired_) {
    struct stat st;
    bool keep = durable && spares_.size() < max_files && detail::StatAt(old.path, st, true) == 0 &&
                (kept += static_cast<std::uint64_t>(st.st_size)) <= max_bytes;
    if (keep)
      spares_.push_back(std::move(old));
    else
      Remove(old);
  }
  retired_.clear();
}

int SparePool::Take(Folder* folder, const struct stat& model, std::string& path, off_t& size, FileId& id) {
  while (!spares_.empty()) {
    Spare spare = std::move(spares_.back());
    spares_.pop_back();
    if (spare.folder == folder) {
      int fd = detail::OpenAt(spare.path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      struct stat own;
      if (fd >= 0 && ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_nlink == 1 &&
          own.st_uid == model.st_uid && own.st_gid == model.st_gid &&
          (own.st_mode & 07777) == (model.st_mode & 07777) && NoExtendedAttributes(fd) && OnlyUser(fd)) {
        path = spare.path;
        size = own.st_size;
        id = {static_cast<std::uint64_t>(own.st_dev), static_cast<std::uint64_t>(own.st_ino)};
        return fd;
      }
      if (fd >= 0) ::close(fd);
    }
    Remove(spare);
  }
  return -1;
}

void SparePool::Release() {
  for (Spare& spare : retired_) Remove(spare);
  for (Spare& spare : spares_) Remove(spare);
  retired_.clear();
  spares_.clear();
}

}  // namespace plat::detail
