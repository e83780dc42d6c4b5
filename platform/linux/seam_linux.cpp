#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

SystemError FlushFile(const std::string& path) {
  detail::Located at = detail::Locate(path);
  int fd = ::openat(at.dir, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return LastSystemError();
  SystemError error = Result(::fdatasync(fd));
  ::close(fd);
  return error;
}

// `call` on the folder `folder`, opened for it and closed after.
SystemError OnFolder(const std::string& folder, int (*call)(int)) {
  int fd = detail::OpenFolderPart(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastSystemError();
  SystemError error = Result(call(fd));
  ::close(fd);
  return error;
}

SystemError FlushFileSystem(const std::string& folder) { return OnFolder(folder, ::syncfs); }
SystemError FlushFolder(const std::string& folder) { return OnFolder(folder, ::fsync); }

SystemError Exchange(const std::string& a, const std::string& b) {
  detail::Located from = detail::Locate(a), to = detail::Locate(b);
  return Result(::renameat2(from.dir, from.name.c_str(), to.dir, to.name.c_str(), RENAME_EXCHANGE));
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

// POSIX files carry their mode and owner instead.
SystemError SetAccessList(intptr_t, const void*) { return SystemError{ENOSYS}; }

}  // namespace

const Calls& System() {
  static const Calls calls{&Read,    &Write, &FlushFile, &FlushFileSystem, &FlushFolder, &Exchange,
                           &Replace, &Link,  &Rename,    &Unlink,          &Chown,       &SetAccessList};
  return calls;
}

}  // namespace plat::seam
