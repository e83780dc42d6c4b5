#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/linux/locate.h"
#include "platform/linux/session_parts.h"
#include "platform/seam.h"

namespace plat::detail {

namespace {

// A write lease is granted only while no other descriptor (of any process,
// memory mappings included) has the file open.
bool OnlyUser(int fd) {
  if (seam::calls.lease(fd, true)) return false;
  (void)seam::calls.lease(fd, false);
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
    if (!old.size && durable && detail::StatAt(old.path, st, false) == 0)
      old.size = static_cast<std::uint64_t>(st.st_size);
    bool keep = durable && spares_.size() < max_files && old.size && (kept += *old.size) <= max_bytes;
    if (keep)
      spares_.push_back(std::move(old));
    else
      Remove(old);
  }
  retired_.clear();
}

bool SparePool::Movable(const Folder* from, const Folder* to) {
  return from->device == to->device && !from->list_scanned && !to->list_scanned &&
         !to->default_list.value_or(true);
}

int SparePool::Take(Folder* folder, const struct stat& model, int model_fd, uid_t runner, std::string& path,
                    struct stat& own, bool& private_until_written) {
  private_until_written = false;
  // Asked once, and only when another folder's spare could serve.
  std::optional<bool> may_move;
  auto usable = [&](const Spare& spare) {
    if (spare.folder == folder) return true;
    if (!Movable(spare.folder, folder)) return false;
    if (!may_move) may_move = model_fd >= 0 && model.st_uid == runner && NoExtendedAttributes(model_fd);
    return *may_move;
  };
  // Best a spare no longer than the model, so nothing is cut off its end
  // (which frees blocks); else the shortest.
  const std::uint64_t wanted = static_cast<std::uint64_t>(model.st_size);
  auto better = [&](const Spare& a, const Spare& b) {
    const bool a_fits = a.size && *a.size <= wanted, b_fits = b.size && *b.size <= wanted;
    if (a_fits != b_fits) return a_fits;
    return a_fits ? *a.size > *b.size : a.size.value_or(0) < b.size.value_or(0);
  };
  for (;;) {
    // Among the latest few: the choice is a saving, not worth a long look.
    constexpr std::size_t kLook = 64;
    const std::size_t lowest = spares_.size() > kLook ? spares_.size() - kLook : 0;
    std::size_t best = spares_.size();
    for (std::size_t i = spares_.size(); i-- > lowest;)
      if (usable(spares_[i]) && (best == spares_.size() || better(spares_[i], spares_[best]))) best = i;
    if (best == spares_.size()) return -1;
    Spare spare = std::move(spares_[best]);
    spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(best));
    const bool here = spare.folder == folder;
    int fd = detail::OpenAt(spare.path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    bool fit = fd >= 0 && ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_nlink == 1 &&
               own.st_uid == model.st_uid && own.st_gid == model.st_gid &&
               (own.st_mode & 07777) == (model.st_mode & 07777) && NoExtendedAttributes(fd);
    // Owner only before the lease is asked: whoever opens it from then on
    // is its owner, this program itself.
    if (fit && !here && (own.st_mode & 077) != 0) {
      fit = !seam::calls.chmod(fd, own.st_mode & ~static_cast<mode_t>(077));
      own.st_mode &= ~static_cast<mode_t>(077);
      private_until_written = fit;
    }
    fit = fit && OnlyUser(fd);
    if (fit && !here) {
      const std::string name = folder->journal.TakeName();
      fit = !seam::calls.rename_noreplace(spare.path, folder->prefix + name);
      if (fit) {
        spare.folder->touched = folder->touched = true;
        spare.path = folder->prefix + name;
      }
    }
    if (fit) {
      path = spare.path;
      return fd;
    }
    private_until_written = false;
    if (fd >= 0) ::close(fd);
    Remove(spare);
  }
}

void SparePool::Release() {
  for (Spare& spare : retired_) Remove(spare);
  for (Spare& spare : spares_) Remove(spare);
  retired_.clear();
  spares_.clear();
}

}  // namespace plat::detail
