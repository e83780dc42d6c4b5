#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/files.h"
#include "platform/seam.h"
#include "platform/wildcard.h"

namespace plat {

const char kSeparator = '/';

namespace seam {
std::ptrdiff_t SystemRead(intptr_t handle, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle), buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}
std::ptrdiff_t SystemWrite(intptr_t handle, const void* data, std::size_t size) {
  for (;;) {
    ssize_t put = ::write(static_cast<int>(handle), data, size);
    if (put < 0 && errno == EINTR) continue;
    return put;
  }
}
}  // namespace seam

namespace {

uint32_t AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return kAttrReadOnly;
  return kAttrNormal;
}

}  // namespace

std::optional<uint32_t> GetAttributes(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return AttributesOf(st);
}

std::vector<DirEntry> ListFolder(const std::string& pattern) {
  std::vector<DirEntry> entries;
  std::size_t cut = pattern.rfind('/');
  std::string folder = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  int dir_fd = ::dirfd(dir);
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;  // the end, or an error: both end the listing
    std::string name = entry->d_name;
    if (!WildcardMatch(mask, name)) continue;
    struct stat st;
    uint32_t attributes = kAttrNormal;
    if (::fstatat(dir_fd, entry->d_name, &st, 0) == 0) {
      attributes = AttributesOf(st);
    } else if (entry->d_type == DT_DIR) {
      attributes = kAttrDirectory;
    }
    entries.push_back({std::move(name), attributes});
  }
  ::closedir(dir);
  return entries;
}

File File::OpenRead(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return File();
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return File();
  }
  return File(fd);
}

File File::CreateAlways(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? File() : File(fd);
}

File File::CreateNew(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd < 0 ? File() : File(fd);
}

bool File::Close() {
  if (handle_ == kInvalid) return true;
  int result = ::close(static_cast<int>(handle_));
  handle_ = kInvalid;
  return result == 0;
}

namespace {

// Copies `temp` over the existing inode of `target`: used when the target has
// other hard links, which a rename would split off. The room is reserved
// first, so a full disk fails before a byte of the old content is touched.
bool RewriteInPlace(const std::string& temp, const std::string& target) {
  File source = File::OpenRead(temp);
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (!source.IsOpen() || fd < 0) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  File destination(fd);
  struct stat novo, antigo;
  if (::stat(temp.c_str(), &novo) != 0 || ::fstat(fd, &antigo) != 0) return false;
  if (novo.st_size > 0 && ::posix_fallocate(fd, 0, novo.st_size) != 0) {
    // Nothing was written; undo any growth the failed reservation left.
    if (::ftruncate(fd, antigo.st_size) != 0) return false;
    return false;
  }
  std::string block(1 << 16, '\0');
  for (;;) {
    std::ptrdiff_t got = source.Read(block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) break;
    if (!WriteAll(destination, block.data(), static_cast<std::size_t>(got))) return false;
  }
  if (::ftruncate(fd, novo.st_size) != 0) return false;
  if (!destination.Close()) return false;
  source.Close();
  return ::unlink(temp.c_str()) == 0;
}

// The name under which a backup run stages the target's old inode before it
// becomes the backup. Of temporary form, so no walk ever lists it.
constexpr char kStagingSuffix[] = ".zr-tmp-backup";

bool SameInode(const std::string& path, const struct stat& st) {
  struct stat other;
  return ::lstat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

// A run killed while backing up leaves the target with a second name: its
// staging name, or `backup` itself. Those are not the user's links; counting
// them would rewrite the file in place and so through the leftover.
nlink_t OwnLinks(const std::string& target, const struct stat& st, const std::string& backup) {
  nlink_t links = st.st_nlink;
  if (links > 1 && SameInode(target + kStagingSuffix, st)) --links;
  if (links > 1 && !backup.empty() && SameInode(backup, st)) --links;
  return links;
}

// Swaps the two names in one step, so that no moment leaves the old inode
// with a second name; false where the file system cannot.
bool SwapNames(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// What is known of the temporary file last handed out, so that the steps
// after it skip the changes it does not need.
struct TempFacts {
  std::string path;
  int fd = -1;
  off_t size = 0;  // what it held when handed out
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;

  void Learn(const std::string& temp, int descriptor, const struct stat& st) {
    path = temp;
    fd = descriptor;
    size = st.st_size;
    mode = st.st_mode & 07777;
    uid = st.st_uid;
    gid = st.st_gid;
  }
  void Forget() {
    path.clear();
    fd = -1;
  }
};

struct Spares {
  bool keep = false;
  std::string path;  // the spare, when there is one
  TempFacts temp;
  Spares() = default;
  Spares(const Spares&) = delete;
  Spares& operator=(const Spares&) = delete;
  ~Spares() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

Spares& TheSpares() {
  static Spares spares;
  return spares;
}

void DropSpare(Spares& spares) {
  if (spares.path.empty()) return;
  ::unlink(spares.path.c_str());
  spares.path.clear();
}

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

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

// Permission bits and owner stay those of the file the user had. The facts
// of the temporary file serve once: a name that took another inode's place
// keeps the temporary's path.
bool TakeOwnerAndMode(const std::string& temp, const struct stat& st) {
  TempFacts& facts = TheSpares().temp;
  bool known = !facts.path.empty() && facts.path == temp;
  bool same_mode = known && facts.mode == (st.st_mode & 07777);
  bool same_owner = known && facts.uid == st.st_uid && facts.gid == st.st_gid;
  if (known) facts.Forget();
  if (!same_mode && ::chmod(temp.c_str(), st.st_mode & 07777) != 0) return false;
  return same_owner || ::chown(temp.c_str(), st.st_uid, st.st_gid) == 0 || errno == EPERM;
}

}  // namespace

bool ReplaceWithTemporary(const std::string& temp, const std::string& target, OtherNames others) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) {
    if (others == OtherNames::SeeNewContent && OwnLinks(target, st, std::string()) > 1)
      return RewriteInPlace(temp, target);
    if (!TakeOwnerAndMode(temp, st)) return false;
  }
  return ::rename(temp.c_str(), target.c_str()) == 0;
}

void KeepSpares(bool keep) {
  Spares& spares = TheSpares();
  spares.keep = keep;
  if (!keep) DropSpare(spares);
}

// The spare was another file's: its bytes must never reach a reader of that
// file, nor its owner or attributes (access lists) another file. Anything
// doubtful and it is removed like any replaced file.
File CreateTemporaryForReplace(const std::string& target, std::string& temp_path) {
  Spares& spares = TheSpares();
  if (!spares.path.empty()) {
    std::string spare = std::move(spares.path);
    spares.path.clear();
    if (FolderOf(spare) == FolderOf(target)) {
      int fd = ::open(spare.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      struct stat own;
      struct stat other;
      if (fd >= 0 && ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_nlink == 1 &&
          ::stat(target.c_str(), &other) == 0 && own.st_uid == other.st_uid && own.st_gid == other.st_gid &&
          NoExtendedAttributes(fd) && OnlyUser(fd)) {
        temp_path = spare;
        spares.temp.Learn(spare, fd, own);
        return File(fd);
      }
      if (fd >= 0) ::close(fd);
    }
    ::unlink(spare.c_str());
  }
  spares.temp.Forget();
  File file = CreateTemporaryBeside(target, temp_path);
  struct stat own;
  int fd = static_cast<int>(file.NativeHandle());
  if (file.IsOpen() && ::fstat(fd, &own) == 0) spares.temp.Learn(temp_path, fd, own);
  return file;
}

bool FinishTemporary(File& file, std::uint64_t size) {
  TempFacts& known = TheSpares().temp;
  int fd = static_cast<int>(file.NativeHandle());
  // Only a reused file can hold older bytes past the new end.
  bool fresh_past = known.fd == fd && static_cast<std::uint64_t>(known.size) <= size;
  known.fd = -1;
  bool cut = fresh_past || ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  return file.Close() && cut;
}

bool ReplaceKeepingSpare(const std::string& temp, const std::string& target, const std::string& backup) {
  struct stat st;
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ReplaceWithTemporary(temp, target);
  if (OwnLinks(target, st, backup) > 1) return RewriteInPlace(temp, target);
  if (!TakeOwnerAndMode(temp, st)) return false;
  Spares& spares = TheSpares();
  // The old inode becomes the spare by taking the temporary's name in the
  // same step; a link made first would, if the process were killed, leave
  // the file with a second name that a later run rewrites through.
  if (spares.keep && st.st_nlink == 1 && SwapNames(temp, target)) {
    DropSpare(spares);
    spares.path = temp;
    return true;
  }
  return ::rename(temp.c_str(), target.c_str()) == 0;
}

namespace {

// Puts `temp` in the place of `target`, whose old inode keeps another name
// (its backup): swapped, the temporary's name is then simply dropped. The
// swap also spares ext4 the flush it starts for a rename over an existing
// file. Killed before the drop, the temporary's name is left on the backup.
bool PutBesideBackup(const std::string& temp, const std::string& target) {
  if (!SwapNames(temp, target)) return ::rename(temp.c_str(), target.c_str()) == 0;
  ::unlink(temp.c_str());
  return true;
}

}  // namespace

BackupReplace ReplaceMakingBackup(const std::string& temp, const std::string& target,
                                  const std::string& backup) {
  struct stat st;
  struct stat older;
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return BackupReplace::NotPossible;
  bool has_older = ::lstat(backup.c_str(), &older) == 0;
  if (has_older && older.st_dev == st.st_dev && older.st_ino == st.st_ino) {
    // Left by a process killed between the last two steps below: the backup
    // already is the old file. Copying it onto itself and rewriting the
    // shared file in place would give the backup the new bytes.
    if (!TakeOwnerAndMode(temp, st)) return BackupReplace::NotPossible;
    return PutBesideBackup(temp, target) ? BackupReplace::Done : BackupReplace::Failed;
  }
  // A staging name left by a killed process also counts: the copy makes the
  // backup then, and the leftover keeps its bytes.
  if (st.st_nlink != 1) return BackupReplace::NotPossible;
  // A backup that is a symbolic link keeps the copy's rules (its target is
  // written). One with other hard links (a killed run's leftover among them)
  // only loses its name, and they keep the older bytes.
  if (has_older && !S_ISREG(older.st_mode)) return BackupReplace::NotPossible;
  if (!TakeOwnerAndMode(temp, st)) return BackupReplace::NotPossible;
  if (!has_older) {
    if (::link(target.c_str(), backup.c_str()) != 0) return BackupReplace::NotPossible;
  } else {
    std::string staged = target + kStagingSuffix;
    if (::link(target.c_str(), staged.c_str()) != 0) return BackupReplace::NotPossible;
    Spares& spares = TheSpares();
    // Swapped, the older backup is freed no sooner than the next file needs
    // room: it becomes the spare.
    if (spares.keep && SwapNames(staged, backup)) {
      DropSpare(spares);
      spares.path = staged;
    } else if (::rename(staged.c_str(), backup.c_str()) != 0) {
      ::unlink(staged.c_str());
      return BackupReplace::NotPossible;
    }
  }
  return PutBesideBackup(temp, target) ? BackupReplace::Done : BackupReplace::Failed;
}

std::string ResolveLinks(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result = real;
  std::free(real);
  return result;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool CreateFolders(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) return true;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::size_t cut = path.rfind('/');
  if (cut != std::string::npos && cut > 0 && !CreateFolders(path.substr(0, cut))) return false;
  return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string ExecutablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

void SleepMilliseconds(unsigned milliseconds) {
  struct timespec pause = {static_cast<time_t>(milliseconds / 1000),
                           static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace plat
