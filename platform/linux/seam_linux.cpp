#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "platform/linux/locate.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"

namespace plat::seam {

namespace {

SystemError Result(int status) { return status == 0 ? SystemError{} : LastSystemError(); }

std::ptrdiff_t Read(intptr_t handle, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle), buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

std::ptrdiff_t Write(intptr_t handle, const void* data, std::size_t size) {
  for (;;) {
    ssize_t put = ::write(static_cast<int>(handle), data, size);
    if (put < 0 && errno == EINTR) continue;
    return put;
  }
}

// One syncfs per file system makes every written byte on it durable with a
// single device flush; an fdatasync per file would flush the device once per
// file (about 5 ms each on a virtual disk). syncfs cannot say which file
// failed, so a failure is narrowed down file by file.
SystemError Flush(const std::vector<std::string>& paths, std::size_t& failed) {
  std::set<dev_t> flushed;
  bool narrow = false;
  std::set<std::string> folders;
  for (std::size_t i = 0; i < paths.size() && !narrow; ++i) {
    std::string folder = FolderPartOf(paths[i]);
    if (!folders.insert(folder).second) continue;
    int fd = detail::OpenFolderPart(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
      narrow = true;
    else if (flushed.insert(st.st_dev).second)
      narrow = ::syncfs(fd) != 0;
    if (fd >= 0) ::close(fd);
  }
  if (!narrow) return {};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    detail::Located at = detail::Locate(paths[i]);
    int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool durable = fd >= 0 && ::fdatasync(fd) == 0;
    SystemError error = durable ? SystemError{} : LastSystemError();
    if (fd >= 0) ::close(fd);
    if (!durable) {
      failed = i;
      return error;
    }
  }
  return {};
}

// ext4, xfs, btrfs and tmpfs write a folder's names with an fsync of the
// folder. FAT, exFAT and FUSE file systems may not: there only a flush of
// the whole file system is sure to.
SystemError FlushFolder(const std::string& folder) {
  int fd = detail::OpenFolderPart(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastSystemError();
  struct statfs fs;
  bool by_fsync =
      ::fstatfs(fd, &fs) == 0 && (fs.f_type == 0xEF53 || fs.f_type == 0x58465342 ||
                                  fs.f_type == static_cast<long>(0x9123683E) || fs.f_type == 0x01021994);
  SystemError error = Result(by_fsync ? ::fsync(fd) : ::syncfs(fd));
  ::close(fd);
  return error;
}

// Swapped with an existing target, the old file keeps the temporary's name
// rather than being freed at once; the caller decides what becomes of it.
// Only a flushed file is ever swapped in, so the swap needs none of the
// safeguards ext4 gives a rename over an existing file. File systems
// without the swap (FAT, exFAT, FUSE) take a plain rename.
SystemError Replace(const std::string& temp, const std::string& target) {
  detail::Located from = detail::Locate(temp), to = detail::Locate(target);
  if (::renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(), RENAME_EXCHANGE) == 0) return {};
  return Result(::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()));
}

// Never through a link: the second name is of `existing` itself.
SystemError Link(const std::string& existing, const std::string& name) {
  detail::Located from = detail::Locate(existing), to = detail::Locate(name);
  return Result(::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0));
}
SystemError Rename(const std::string& from, const std::string& to) {
  detail::Located a = detail::Locate(from), b = detail::Locate(to);
  return Result(::renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str()));
}
SystemError Unlink(const std::string& path) {
  detail::Located at = detail::Locate(path);
  return Result(::unlinkat(at.dir, at.name.c_str(), 0));
}
SystemError Chown(intptr_t handle, std::uint32_t owner, std::uint32_t group) {
  return Result(::fchown(static_cast<int>(handle), static_cast<uid_t>(owner), static_cast<gid_t>(group)));
}

}  // namespace

const Calls& System() {
  static const Calls calls{&Read, &Write, &Flush, &FlushFolder, &Replace, &Link, &Rename, &Unlink, &Chown};
  return calls;
}

}  // namespace plat::seam
