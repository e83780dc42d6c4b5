#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/locate.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"

namespace plat::seam {

namespace {

// The system call runs as the argument, so errno is read straight after it, before anything else
// can overwrite it.
SystemError Result(int status) { return status == 0 ? SystemError{} : LastSystemError(); }

// A signal that interrupts before any byte arrives starts the call again. Zero means the end of
// the file, and a count below `size` is passed on as it is.
std::ptrdiff_t Read(intptr_t handle, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle), buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

// May write less than `size`: the caller has to go on from the returned count.
std::ptrdiff_t Write(intptr_t handle, const void* data, std::size_t size) {
  for (;;) {
    ssize_t put = ::write(static_cast<int>(handle), data, size);
    if (put < 0 && errno == EINTR) continue;
    return put;
  }
}

// O_EXCL makes a taken name fail with EEXIST, on which the replace session tries another name.
// `handle` is set only on success.
SystemError Create(const std::string& path, std::uint32_t mode, intptr_t& handle) {
  detail::Located at = detail::Locate(path);
  int fd = ::openat(at.dir, at.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    static_cast<mode_t>(mode));
  if (fd < 0) return LastSystemError();
  handle = fd;
  return {};
}

SystemError Truncate(intptr_t handle, std::uint64_t size) {
  return Result(::ftruncate(static_cast<int>(handle), static_cast<off_t>(size)));
}

// posix_fallocate answers with the error itself, not through errno.
SystemError Allocate(intptr_t handle, std::uint64_t size) {
  // Grows a short file but never shrinks a long one: reserving 3 bytes in a 10-byte file leaves
  // 10, so CopyOver truncates after copying. A size of 0 is refused with EINVAL.
  return SystemError{::posix_fallocate(static_cast<int>(handle), 0, static_cast<off_t>(size))};
}

SystemError Chmod(intptr_t handle, std::uint32_t mode) {
  return Result(::fchmod(static_cast<int>(handle), static_cast<mode_t>(mode)));
}

SystemError Chown(intptr_t handle, std::uint32_t owner, std::uint32_t group) {
  return Result(::fchown(static_cast<int>(handle), static_cast<uid_t>(owner), static_cast<gid_t>(group)));
}

SystemError FlushHandle(intptr_t handle) { return Result(::fdatasync(static_cast<int>(handle))); }
SystemError FlushFolderHandle(intptr_t handle) { return Result(::fsync(static_cast<int>(handle))); }

SystemError FlushFile(const std::string& path) {
  detail::Located at = detail::Locate(path);
  int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return LastSystemError();
  // Kept before the close, which could change errno. The descriptor is new, but fdatasync writes
  // out the file's data whichever descriptor wrote it.
  SystemError error = Result(::fdatasync(fd));
  ::close(fd);
  return error;
}

SystemError FlushFileSystem(intptr_t folder) { return Result(::syncfs(static_cast<int>(folder))); }

SystemError FlushFolder(const std::string& folder) {
  int fd = detail::OpenFolderPart(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastSystemError();
  SystemError error = Result(::fsync(fd));
  ::close(fd);
  return error;
}

SystemError Replace(const std::string& temp, const std::string& target) {
  detail::Located from = detail::Locate(temp), to = detail::Locate(target);
  return Result(::renameat(from.dir, from.name.c_str(), to.dir, to.name.c_str()));
}

// Never through a link: the second name is of `existing` itself.
SystemError Link(const std::string& existing, const std::string& name) {
  detail::Located from = detail::Locate(existing), to = detail::Locate(name);
  return Result(::linkat(from.dir, from.name.c_str(), to.dir, to.name.c_str(), 0));
}
SystemError Exchange(const std::string& a, const std::string& b) {
  detail::Located one = detail::Locate(a), other = detail::Locate(b);
  return Result(::renameat2(one.dir, one.name.c_str(), other.dir, other.name.c_str(), RENAME_EXCHANGE));
}
SystemError Rename(const std::string& from, const std::string& to) {
  detail::Located a = detail::Locate(from), b = detail::Locate(to);
  return Result(::renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str()));
}
SystemError Unlink(const std::string& path) {
  detail::Located at = detail::Locate(path);
  return Result(::unlinkat(at.dir, at.name.c_str(), 0));
}
SystemError UnlinkIn(intptr_t folder, const std::string& name) {
  return Result(::unlinkat(static_cast<int>(folder), name.c_str(), 0));
}
SystemError OpenExisting(intptr_t folder, const std::string& name, intptr_t& handle) {
  int fd = ::openat(static_cast<int>(folder), name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return LastSystemError();
  handle = fd;
  return {};
}
SystemError Lease(intptr_t handle, bool take) {
  return Result(::fcntl(static_cast<int>(handle), F_SETLEASE, take ? F_WRLCK : F_UNLCK));
}
// POSIX files carry their mode and owner instead.
SystemError SetAccessList(intptr_t, const void*) { return SystemError{ENOSYS}; }

}  // namespace

const Calls& System() {
  static const Calls calls{.read = &Read,
                           .write = &Write,
                           .create = &Create,
                           .truncate = &Truncate,
                           .allocate = &Allocate,
                           .chmod = &Chmod,
                           .chown = &Chown,
                           .flush_handle = &FlushHandle,
                           .flush_folder_handle = &FlushFolderHandle,
                           .flush_file = &FlushFile,
                           .flush_file_system = &FlushFileSystem,
                           .flush_folder = &FlushFolder,
                           .replace = &Replace,
                           .link = &Link,
                           .exchange = &Exchange,
                           .rename = &Rename,
                           .unlink = &Unlink,
                           .unlink_in = &UnlinkIn,
                           .open_existing = &OpenExisting,
                           .lease = &Lease,
                           .set_access_list = &SetAccessList};
  return calls;
}

}  // namespace plat::seam
