#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/linux/locate.h"
#include "platform/linux/session_parts.h"
#include "platform/seam.h"

namespace plat::detail {

namespace {

SystemError Failure() { return LastSystemError(); }

bool Unsupported(int code) { return code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS; }

// Extended attributes, the access list among them, of the model onto
// `fd`: `list` and `get` read the model's, by descriptor or by name.
template <class List, class Get>
SystemError CopyAttributesWith(List list, Get get, int fd, bool inherited_list) {
  std::vector<char> names(256);
  ssize_t size;
  while ((size = list(names.data(), names.size())) < 0 && errno == ERANGE) names.resize(names.size() * 4);
  if (size < 0) return Unsupported(errno) ? SystemError{} : Failure();
  bool has_list = false;
  std::vector<char> value(256);
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
    const char* name = &names[at];
    ssize_t length;
    while ((length = get(name, value.data(), value.size())) < 0 && errno == ERANGE)
      value.resize(value.size() * 4);
    if (length < 0) {
      if (errno == ENODATA) continue;  // gone meanwhile
      return Failure();
    }
    if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(length), 0) != 0) return Failure();
    if (std::string_view(name) == "system.posix_acl_access") has_list = true;
  }
  if (inherited_list && !has_list && ::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA &&
      !Unsupported(errno))
    return Failure();
  return {};
}

SystemError CopyAttributes(const std::string& model, int fd, bool inherited_list) {
  return CopyAttributesWith(
      [&](char* names, std::size_t size) { return ::listxattr(model.c_str(), names, size); },
      [&](const char* name, void* value, std::size_t size) {
        return ::getxattr(model.c_str(), name, value, size);
      },
      fd, inherited_list);
}

SystemError CopyAttributes(int model, int fd, bool inherited_list) {
  return CopyAttributesWith(
      [&](char* names, std::size_t size) { return ::flistxattr(model, names, size); },
      [&](const char* name, void* value, std::size_t size) { return ::fgetxattr(model, name, value, size); },
      fd, inherited_list);
}

}  // namespace

mode_t NewFileMode() {
  // The mask as /proc tells it (Linux 4.7 on); changing it to read it would
  // change it for every thread of the process meanwhile.
  mode_t mask = 022;
  if (File status = File::OpenRead("/proc/self/status"); status.IsOpen()) {
    std::string text;
    ReadAll(status, text);
    std::size_t at = text.find("\nUmask:");
    if (at != std::string::npos) mask = static_cast<mode_t>(std::strtoul(text.c_str() + at + 7, nullptr, 8));
  }
  return 0666 & ~mask;
}

SystemError CarryMetadata(int fd, const struct stat& own, const struct stat& model,
                          const std::string& model_path, int model_fd, bool inherited_list) {
  mode_t mode = model.st_mode & 07777;
  // The owner first: changing it clears the set-user and set-group bits.
  // Only the owner or root may give a file away; a user rewriting someone
  // else's writable file gets it as their own, as with any editor, but
  // keeps its group where they may, and otherwise nobody but them may
  // read what the group or others could not before.
  if (own.st_uid != model.st_uid || own.st_gid != model.st_gid) {
    SystemError error = seam::calls.chown(fd, model.st_uid, model.st_gid);
    if (error && error.code == EPERM && own.st_gid != model.st_gid)
      error = seam::calls.chown(fd, static_cast<std::uint32_t>(-1), model.st_gid);
    if (error && error.code == EPERM) {
      if (own.st_gid != model.st_gid) mode &= ~static_cast<mode_t>(077);
      error = {};
    }
    if (error) return error;
  }
  if (SystemError error = (own.st_mode & 07777) != mode ? seam::calls.chmod(fd, mode) : SystemError{}) {
    // A file system without modes (FAT) shows one mode for every file: the
    // model has it too, so nothing is wider than it was.
    struct stat now;
    if (!(error.code == EPERM || Unsupported(error.code)) || ::fstat(fd, &now) != 0 ||
        (now.st_mode & 07777 & ~(model.st_mode & 07777)) != 0)
      return error;
  }
  if (model_fd >= 0) return CopyAttributes(model_fd, fd, inherited_list);
  if (model_path.empty()) return {};
  // Read from the model opened, and only if it is still the file whose
  // owner and mode were just carried over: never from another file put
  // under its name meanwhile. A model nobody may read is asked by name.
  int source = OpenAt(model_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (source < 0) return CopyAttributes(model_path, fd, inherited_list);
  struct stat now;
  SystemError error;
  if (::fstat(source, &now) != 0)
    error = Failure();
  else if (now.st_dev != model.st_dev || now.st_ino != model.st_ino)
    error = SystemError{ESTALE};
  else
    error = CopyAttributes(source, fd, inherited_list);
  ::close(source);
  return error;
}

}  // namespace plat::detail
