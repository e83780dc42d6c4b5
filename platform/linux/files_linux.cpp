/*
 * Carries out the file layer with Linux system calls. Most functions have detail::Locate split a
 * path into a folder descriptor and a name, and pass that pair to the *at calls. Opens for reading
 * all end in OpenedForReading, which examines the descriptor and not the name, so a name swapped
 * meanwhile does not matter. Failures travel in errno, which has to be read, or set again, before
 * a later call changes it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/linux/locate.h"
#include "platform/linux/session_parts.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"
#include "platform/wildcard.h"

namespace plat {

const char kSeparator = '/';

namespace {

uint32_t AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  // Read-only means that nobody has a write bit, not that this process may not write: mode 0444 is
  // read-only, 0464 is not.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return kAttrReadOnly;
  return kAttrNormal;
}

}  // namespace

std::optional<uint32_t> GetAttributes(const std::string& path) {
  struct stat st;
  if (path.empty()) return std::nullopt;
  detail::Located at = detail::Locate(path);
  if (::fstatat(at.dir, at.name.c_str(), &st, 0) != 0) return std::nullopt;
  return AttributesOf(st);
}

NameState LookAtName(const std::string& path) {
  NameState state;
  struct stat st;
  if (path.empty()) return state;
  detail::Located at = detail::Locate(path);
  if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return state;
  state.taken = true;
  // A link is looked at again, this time through to its target. When that fails the name stays
  // taken but has no attributes, so a broken link is not mistaken for a free name.
  if (S_ISLNK(st.st_mode) && ::fstatat(at.dir, at.name.c_str(), &st, 0) != 0) return state;
  state.attributes = AttributesOf(st);
  return state;
}

std::vector<DirEntry> ListFolder(const std::string& pattern, SystemError* error) {
  std::vector<DirEntry> entries;
  std::size_t cut = pattern.rfind('/');
  std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  int folder_fd = detail::OpenFolderPart(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = folder_fd < 0 ? nullptr : ::fdopendir(folder_fd);
  if (dir == nullptr) {
    // fdopendir takes over the descriptor only when it succeeds; after that closedir closes it.
    if (folder_fd >= 0) ::close(folder_fd);
    if (error) *error = LastSystemError();
    return entries;
  }
  int dir_fd = ::dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared each time, or a value left by the fstatat below would pass for a failed listing.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {  // the end, or an error: both end the listing
      if (errno != 0 && error) *error = LastSystemError();
      break;
    }
    std::string name = entry->d_name;
    if (!WildcardMatch(mask, name)) continue;
    struct stat st;
    uint32_t attributes = kAttrNormal;
    // A plain file is told by the listing itself: the read-only bit, the
    // one thing a look would add, is judged on the file once opened.
    if (entry->d_type != DT_REG && ::fstatat(dir_fd, entry->d_name, &st, 0) == 0) {
      attributes = AttributesOf(st);
    } else if (entry->d_type == DT_DIR) {
      // Reached only when the look failed: a folder is still reported as one, while a link to
      // nothing keeps kAttrNormal.
      attributes = kAttrDirectory;
    }
    entries.push_back({std::move(name), attributes});
  }
  ::closedir(dir);
  return entries;
}

SystemError LastSystemError() { return SystemError{errno}; }

bool IsDiskFull(SystemError error) { return error.code == ENOSPC || error.code == EDQUOT; }
// POSIX opens never refuse each other.
bool IsInUse(SystemError) { return false; }

std::string Describe(SystemError error) { return error ? std::strerror(error.code) : std::string(); }

namespace detail {

FileFacts FactsOf(const struct stat& st) {
  FileFacts facts;
  facts.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
               : S_ISDIR(st.st_mode) ? FileKind::Directory
                                     : FileKind::Other;
  facts.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  facts.links = static_cast<std::uint32_t>(st.st_nlink);
  facts.attributes = AttributesOf(st);
  facts.size = static_cast<std::uint64_t>(st.st_size);
  facts.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The change time also
  // moves when a program sets the modification time back, so SameVersion still sees the
  // difference.
  facts.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return facts;
}

}  // namespace detail

namespace {

// O_NONBLOCK: opening a named pipe for reading would otherwise wait for a
// writer forever. It changes nothing for a regular file.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The descriptor `fd` just opened for reading, as a File: a folder is
// refused, and a failure reported in `error`; `facts` receives what the
// look at it found.
File OpenedForReading(int fd, SystemError* error, std::optional<FileFacts>* facts = nullptr) {
  struct stat st;
  // A negative `fd` is the caller's failed open: the look is skipped and errno stays as that open
  // left it.
  const bool looked = fd >= 0 && ::fstat(fd, &st) == 0;
  if (looked && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fd = -1;
    // Linux lets a folder be opened for reading, so the refusal is made here. errno is set after
    // the close, which could change it.
    errno = EISDIR;
  }
  if (fd < 0) {
    if (error) *error = LastSystemError();
    return File();
  }
  // If fstat failed, the file is still returned open and `facts` is left untouched.
  if (looked && facts) *facts = detail::FactsOf(st);
  return File(fd);
}

}  // namespace

File File::OpenRead(const std::string& path, SystemError* error) {
  detail::Located at = detail::Locate(path);
  return OpenedForReading(::openat(at.dir, at.name.c_str(), kReadFlags), error);
}

std::optional<FileFacts> File::Facts() const {
  struct stat st;
  if (!IsOpen() || ::fstat(static_cast<int>(handle_), &st) != 0) return std::nullopt;
  return detail::FactsOf(st);
}

File File::CreateAlways(const std::string& path) {
  detail::Located at = detail::Locate(path);
  int fd = ::openat(at.dir, at.name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? File() : File(fd);
}

File File::CreateNew(const std::string& path) {
  detail::Located at = detail::Locate(path);
  // O_EXCL makes the check and the creation one step; an existing name fails, even a link that
  // leads nowhere.
  int fd = ::openat(at.dir, at.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? File() : File(fd);
}

bool File::Close() {
  if (handle_ == kInvalid) return true;
  int result = ::close(static_cast<int>(handle_));
  // Forgotten even when close reports an error: Linux has released the number by then, and closing
  // it again could hit a file another thread has just opened.
  handle_ = kInvalid;
  return result == 0;
}

std::optional<FileKind> KindOf(const std::string& path) {
  struct stat st;
  detail::Located at = detail::Locate(path);
  if (::fstatat(at.dir, at.name.c_str(), &st, 0) != 0) return std::nullopt;
  return S_ISREG(st.st_mode)   ? FileKind::Regular
         : S_ISDIR(st.st_mode) ? FileKind::Directory
                               : FileKind::Other;
}

namespace detail {

// Opens first and judges afterwards, on the descriptor obtained. The link is looked at before and
// after the open, and both looks must show the same inode, device and owner; otherwise the owner
// checked might not be that of the link followed. That owner must be the effective user or the
// owner of the opened file.
ThroughLink OpenThroughLink(int dir, const char* name, int flags) {
  ThroughLink result;
  struct stat link, again, target;
  if (::fstatat(dir, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) return result;
  result.link = true;
  result.fd = ::openat(dir, name, flags);
  const bool trusted = result.fd >= 0 && ::fstat(result.fd, &target) == 0 &&
                       ::fstatat(dir, name, &again, AT_SYMLINK_NOFOLLOW) == 0 &&
                       again.st_ino == link.st_ino && again.st_dev == link.st_dev &&
                       again.st_uid == link.st_uid &&
                       (link.st_uid == ::geteuid() || link.st_uid == target.st_uid);
  // Only a file that did open can be refused; a failed open keeps its own errno. A look that fails
  // after the open counts as a refusal too.
  if (result.fd >= 0 && !trusted) {
    ::close(result.fd);
    result.fd = -1;
    result.refused = true;
    errno = ELOOP;
  }
  return result;
}

}  // namespace detail

File OpenForRewrite(const std::string& path, Reached& reached, SystemError* error,
                    std::optional<FileFacts>* facts) {
  detail::Located at = detail::Locate(path);
  reached = Reached::Directly;
  // With O_NOFOLLOW a link as the last name fails with ELOOP, so a plain file costs one open and
  // only links take the longer way.
  int fd = ::openat(at.dir, at.name.c_str(), kReadFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) {
    detail::ThroughLink through = detail::OpenThroughLink(at.dir, at.name.c_str(), kReadFlags);
    // The look in OpenThroughLink may have changed errno, which OpenedForReading reports next.
    if (!through.link) errno = ELOOP;  // no longer the link it was a moment ago
    if (through.link) reached = through.refused ? Reached::RefusedLink : Reached::ByLink;
    fd = through.fd;
  }
  return OpenedForReading(fd, error, facts);
}

std::string FinalPath(const File& file, const std::string& path) {
  // The kernel's own record of what the descriptor is, not a second walk
  // of the name.
  std::string link = "/proc/self/fd/" + std::to_string(file.NativeHandle());
  std::string buffer(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts without warning, so a full buffer may hold half a path. A result with no leading
  // slash, such as `pipe:[123]`, is no path at all.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer[0] != '/') return path;
  buffer.resize(static_cast<std::size_t>(length));
  // A file renamed away or removed since: its old name would mislead.
  if (buffer.size() > 10 && buffer.compare(buffer.size() - 10, 10, " (deleted)") == 0) return path;
  return buffer;
}

std::string ResolveLinks(const std::string& path) {
  struct stat st;
  detail::Located at = detail::Locate(path);
  if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return path;
  Reached reached;
  // Opening by the rewrite's own rule keeps the two in agreement: a refused or broken link gives
  // back `path` unchanged.
  File file = OpenForRewrite(path, reached);
  if (!file.IsOpen()) return path;
  return FinalPath(file, path);
}

LinkForm LinkFormOf(const std::string& path) {
  struct stat st;
  detail::Located at = detail::Locate(path);
  if (::fstatat(at.dir, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return LinkForm::None;
  std::string target(4096, '\0');
  ssize_t length = ::readlinkat(at.dir, at.name.c_str(), target.data(), target.size());
  // A target that fills the buffer may be cut short, so it is not followed up.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return LinkForm::Indirect;
  target.resize(static_cast<std::size_t>(length));
  // A relative target counts from the link's own folder: `a/b` holding `../c` becomes `a/../c`.
  if (target[0] != '/') target = FolderPartOf(path) + target;
  detail::Located next = detail::Locate(target);
  const bool indirect =
      ::fstatat(next.dir, next.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode);
  return indirect ? LinkForm::Indirect : LinkForm::Direct;
}

std::optional<FileFacts> FactsOfName(const std::string& path) {
  struct stat st;
  if (detail::StatAt(path, st, false) != 0) return std::nullopt;
  return detail::FactsOf(st);
}

bool RemoveFile(const std::string& path) {
  detail::Located at = detail::Locate(path);
  return ::unlinkat(at.dir, at.name.c_str(), 0) == 0;
}

bool CreateFolders(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // A bare file name has an empty folder part, and nothing needs making for it.
  if (path.empty()) return true;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t cut = path.rfind('/');
  // Parents come first: `a/b/c` makes `a`, then `a/b`. For `/a` the cut is 0, and the root is not
  // asked for.
  if (cut != std::string::npos && cut > 0 && !CreateFolders(path.substr(0, cut))) return false;
  // Another thread or program may make the folder after the look above, so EEXIST is no failure.
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string ExecutablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    // A full buffer may mean a cut path, so only a shorter result is accepted; otherwise 256 bytes
    // become 512, and so on.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

void SleepMilliseconds(unsigned milliseconds) {
  // 1500 gives 1 s and 500000000 ns; the nanosecond part must stay below one second.
  struct timespec pause = {static_cast<time_t>(milliseconds / 1000),
                           static_cast<long>(milliseconds % 1000) * 1000000L};
  // When a signal interrupts the sleep, nanosleep stores the time left in `pause`, so the next
  // round sleeps only the rest.
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace plat
