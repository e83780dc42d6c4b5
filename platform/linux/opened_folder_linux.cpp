#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/linux/locate.h"
#include "platform/opened_folder.h"
#include "platform/temporary_name.h"

namespace plat {

namespace {

struct Registered {
  std::string prefix;
  int fd;
};

std::mutex registry_lock;
std::vector<Registered> registry;

int Find(const std::string& prefix) {
  std::lock_guard<std::mutex> hold(registry_lock);
  for (const Registered& entry : registry)
    if (entry.prefix == prefix) return entry.fd;
  return -1;
}

}  // namespace

OpenedFolder::OpenedFolder(const std::string& folder) {
  prefix_ = folder;
  if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
  // A trailing separator would follow a link even with O_NOFOLLOW.
  std::string bare = folder.empty() ? "." : folder;
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  const char* name = bare.c_str();
  // O_PATH: a folder that may be entered but not read is still the run's;
  // its listing then fails with the system's reason.
  int fd = ::open(name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    detail::ThroughLink through = detail::OpenThroughLink(AT_FDCWD, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!through.link) errno = ENOTDIR;
    refused_ = through.refused;
    fd = through.fd;
  }
  if (fd < 0) {
    error_ = LastSystemError();
    return;
  }
  handle_ = fd;
  detail::Remember(prefix_, fd);
}

OpenedFolder::~OpenedFolder() {
  if (handle_ == File::kInvalid) return;
  detail::Forget(static_cast<int>(handle_));
  ::close(static_cast<int>(handle_));
}

namespace detail {

void Remember(const std::string& prefix, int fd) {
  std::lock_guard<std::mutex> hold(registry_lock);
  registry.push_back({prefix, fd});
}

void Forget(int fd) {
  std::lock_guard<std::mutex> hold(registry_lock);
  std::erase_if(registry, [fd](const Registered& entry) { return entry.fd == fd; });
}

int OpenWithoutLinks(const std::string& path, int flags) {
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;
    return -1;
  }
  int at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 1;
  while (at >= 0) {
    while (start < path.size() && path[start] == '/') ++start;
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end;
    bool last = path.find_first_not_of('/', start) == std::string::npos;
    if (part.empty()) {  // the root itself
      int fd = ::openat(at, ".", flags | O_DIRECTORY | O_CLOEXEC);
      ::close(at);
      return fd;
    }
    if (part == "." || part == "..") {
      ::close(at);
      errno = EINVAL;
      return -1;
    }
    // O_DIRECTORY with O_NOFOLLOW: a part that is a link fails (ENOTDIR),
    // it is never entered.
    int next = ::openat(at, part.c_str(), (last ? flags : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(at);
    errno = saved;
    if (last || next < 0) return next;
    at = next;
  }
  return -1;
}

Located Locate(const std::string& path) {
  std::string prefix = FolderPartOf(path);
  if (!prefix.empty()) {
    int fd = Find(prefix);
    if (fd >= 0) return {fd, path.substr(prefix.size())};
  }
  return {AT_FDCWD, path};
}

int OpenFolderPart(const std::string& prefix, int flags) {
  int fd = prefix.empty() ? -1 : Find(prefix);
  if (fd >= 0) return ::openat(fd, ".", flags);
  return ::open(prefix.empty() ? "." : prefix.c_str(), flags);
}

}  // namespace detail

std::size_t FoldersOpenAtOnce() {
  // The soft limit is often 1024 for a hard one far above: a program that
  // needs more descriptors is expected to raise it itself.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // A folder's own handle and the one it is listed through, with a third
  // to spare; a few dozen for everything else.
  constexpr rlim_t kOthers = 64;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 1u << 20) return (1u << 20) / 3;
  return limit.rlim_cur > kOthers ? static_cast<std::size_t>((limit.rlim_cur - kOthers) / 3) : 1;
}

}  // namespace plat
