#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/pending_files.h"
#include "platform/replace_session.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"

namespace plat {

namespace seam {

// One syncfs per file system makes every written byte on it durable with a
// single device flush; an fdatasync per file would flush the device once per
// file (about 5 ms each on a virtual disk). syncfs cannot say which file
// failed, so a failure is narrowed down file by file.
SystemError SystemFlush(const std::vector<std::string>& paths, std::size_t& failed) {
  std::set<dev_t> flushed;
  bool narrow = false;
  std::set<std::string> folders;
  for (std::size_t i = 0; i < paths.size() && !narrow; ++i) {
    std::size_t cut = paths[i].rfind('/');
    std::string folder = cut == std::string::npos ? "." : paths[i].substr(0, cut + 1);
    if (!folders.insert(folder).second) continue;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
      narrow = true;
    } else if (flushed.insert(st.st_dev).second) {
      int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      narrow = fd < 0 || ::syncfs(fd) != 0;
      if (fd >= 0) ::close(fd);
    }
  }
  if (!narrow) return {};
  for (std::size_t i = 0; i < paths.size(); ++i) {
    int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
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

// Swapped with an existing target, the old file keeps the temporary's name
// rather than being freed at once; the caller decides what becomes of it.
// Only a flushed file is ever swapped in, so the swap needs none of the
// safeguards ext4 gives a rename over an existing file.
SystemError SystemReplace(const std::string& temp, const std::string& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) return {};
  return ::rename(temp.c_str(), target.c_str()) == 0 ? SystemError{} : LastSystemError();
}

}  // namespace seam

namespace {

// Write-back of a temporary file starts this often while it is written, so
// the device works while the rewrite goes on and the batch's flush finds
// little left to do.
constexpr std::uint64_t kWriteBackStep = 8ull << 20;

bool SameFile(const std::string& path, const struct stat& st) {
  struct stat other;
  return ::lstat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

// A run killed while making a backup by a second name leaves the file with
// that name (its staging name, or the backup itself). Those are this
// program's names, not the user's: counting them would rewrite the file in
// place and so write through the leftover.
nlink_t OwnLinks(const std::string& target, const struct stat& st, const std::string& backup) {
  nlink_t links = st.st_nlink;
  if (links > 1 && SameFile(BackupStagingName(target), st)) --links;
  if (links > 1 && !backup.empty() && SameFile(backup, st)) --links;
  return links;
}

std::string FolderOf(const std::string& path) {
  std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

SystemError Failure() { return LastSystemError(); }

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

// A folder with a default access list hands it to every new file, which
// could give the temporary file wider access than the file it replaces.
bool HasDefaultAccessList(const std::string& folder) {
  return ::getxattr(folder.c_str(), "system.posix_acl_default", nullptr, 0) >= 0;
}

// Extended attributes, the access list among them, of `model` onto `fd`.
SystemError CopyAttributes(const std::string& model, int fd, bool inherited_list) {
  std::vector<char> names(256);
  ssize_t size;
  while ((size = ::listxattr(model.c_str(), names.data(), names.size())) < 0 && errno == ERANGE)
    names.resize(names.size() * 4);
  if (size < 0) return errno == ENOTSUP ? SystemError{} : Failure();
  bool has_list = false;
  std::vector<char> value(256);
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(&names[at])) + 1) {
    const char* name = &names[at];
    ssize_t length;
    while ((length = ::getxattr(model.c_str(), name, value.data(), value.size())) < 0 && errno == ERANGE)
      value.resize(value.size() * 4);
    if (length < 0) {
      if (errno == ENODATA) continue;  // gone meanwhile
      return Failure();
    }
    if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(length), 0) != 0) return Failure();
    if (std::string_view(name) == "system.posix_acl_access") has_list = true;
  }
  if (inherited_list && !has_list && ::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA)
    return Failure();
  return {};
}

// Copies `temp` over the existing file `target`, whose other hard links a
// rename would split off. The room is reserved first, so a full disk fails
// before a byte of the old content is touched.
SystemError RewriteInPlace(const std::string& temp, const std::string& target) {
  File origin = File::OpenRead(temp);
  if (!origin.IsOpen()) return Failure();
  int source = static_cast<int>(origin.NativeHandle());
  int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Failure();
  File destination(fd);
  struct stat novo, antigo;
  if (::fstat(source, &novo) != 0 || ::fstat(fd, &antigo) != 0) return Failure();
  int reserved = novo.st_size > 0 ? ::posix_fallocate(fd, 0, novo.st_size) : 0;
  if (reserved != 0) {
    // Nothing was written; undo any growth the failed reservation left.
    if (::ftruncate(fd, antigo.st_size) != 0) return Failure();
    return SystemError{reserved};
  }
  std::string block(1 << 16, '\0');
  for (off_t at = 0;;) {
    ssize_t got = ::pread(source, block.data(), block.size(), at);
    if (got < 0) return Failure();
    if (got == 0) break;
    if (!WriteAll(destination, block.data(), static_cast<std::size_t>(got))) return Failure();
    at += got;
  }
  if (::ftruncate(fd, novo.st_size) != 0) return Failure();
  if (::fdatasync(fd) != 0 || !destination.Close()) return Failure();
  return {};
}

}  // namespace

// One file a session holds.
struct ReplaceSessionEntry {
  std::string temp;
  std::string target;
  File file;  // open while written
  ReplaceSession::OtherNames others = ReplaceSession::OtherNames::SeeNewContent;
  bool in_place = false;   // several hard links: rewritten through them
  off_t reused_size = -1;  // a spare's old length, when one was reused
  FileId id;
  bool backup_by_name = false;  // its old file is its backup: no other link
};

struct ReplaceSession::State : PendingFiles<ReplaceSessionEntry> {
  using Entry = ReplaceSessionEntry;
  // Freeing a replaced file's blocks is the dearest step of replacing a
  // small file on a file system that trims freed blocks (ext4 mounted with
  // discard), most of all in a run that flushes. So the old files of a
  // commit keep temporary names and their blocks serve the next batch's
  // temporaries: `retired` until the commit's names are durable, then
  // `spares`. Never before: a power cut must not find a name still on an
  // old file whose blocks already hold another file's bytes.
  std::vector<std::string> retired;
  std::vector<std::string> spares;
  // What KeepOldPossible found, for KeepOldAs and Finish of that target.
  std::string checked;
  struct stat checked_target {};
  bool checked_has_older = false;
  struct stat checked_older {};
  std::string kept;                     // the target whose old file became its backup
  std::uint64_t current_started = 0;    // bytes handed to write-back so far
  std::map<std::string, bool> folders;  // folder -> has a default access list

  bool InheritsAccessList(const std::string& folder) {
    auto found = folders.find(folder);
    if (found == folders.end()) found = folders.emplace(folder, HasDefaultAccessList(folder)).first;
    return found->second;
  }

  // A spare of the target's folder that may take new content: another
  // file's old bytes, so only one exactly as exposed as the new content
  // will be (same owner, same permissions, no attributes) and that nobody
  // still reads. Anything doubtful is removed like any replaced file.
  int TakeSpare(const std::string& target, const struct stat& model, Entry& entry) {
    const std::string folder = FolderOf(target);
    while (!spares.empty()) {
      std::string spare = std::move(spares.back());
      spares.pop_back();
      if (FolderOf(spare) == folder) {
        int fd = ::open(spare.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat own;
        if (fd >= 0 && ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_nlink == 1 &&
            own.st_uid == model.st_uid && own.st_gid == model.st_gid &&
            (own.st_mode & 07777) == (model.st_mode & 07777) && NoExtendedAttributes(fd) && OnlyUser(fd)) {
          entry.temp = spare;
          entry.reused_size = own.st_size;
          entry.id = {static_cast<std::uint64_t>(own.st_dev), static_cast<std::uint64_t>(own.st_ino)};
          return fd;
        }
        if (fd >= 0) ::close(fd);
      }
      ::unlink(spare.c_str());
    }
    return -1;
  }
};

ReplaceSession::ReplaceSession() : state_(std::make_unique<State>()) {}

ReplaceSession::~ReplaceSession() {
  for (const std::string& old : state_->retired) ::unlink(old.c_str());
  for (const std::string& old : state_->spares) ::unlink(old.c_str());
}

// The permissions a new file gets when nothing else is there to copy.
mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

SystemError ReplaceSession::Create(const std::string& target, const std::string& model, OtherNames others,
                                   File*& content, FileId* id) {
  Abandon();
  struct stat st;
  if (model.empty()) {
    st.st_uid = ::geteuid();
    st.st_gid = ::getegid();
    st.st_mode = NewFileMode();
  } else if (::stat(model.c_str(), &st) != 0) {
    return Failure();
  }
  State::Entry entry;
  entry.others = others;
  entry.target = target;
  int fd = state_->TakeSpare(target, st, entry);
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    entry.temp = RandomTemporaryName(target);
    // Private from the first moment: nobody else may read what is written.
    fd = ::open(entry.temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return Failure();
  }
  if (fd < 0) return Failure();
  entry.file = File(fd);
  struct stat own = st;
  SystemError error;
  if (entry.reused_size < 0) {
    if (::fstat(fd, &own) != 0) error = Failure();
    entry.id = {static_cast<std::uint64_t>(own.st_dev), static_cast<std::uint64_t>(own.st_ino)};
  }
  // The owner first: changing it clears the set-user and set-group bits.
  // Only the owner or root may give a file away; a user rewriting someone
  // else's writable file gets it as their own, as with any editor.
  if (!error && (own.st_uid != st.st_uid || own.st_gid != st.st_gid) &&
      ::fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
    error = Failure();
  if (!error && (own.st_mode & 07777) != (st.st_mode & 07777) && ::fchmod(fd, st.st_mode & 07777) != 0)
    error = Failure();
  if (!error && !model.empty())
    error = CopyAttributes(model, fd, state_->InheritsAccessList(FolderOf(target)));
  if (error) {
    state_->Drop(entry);
    return error;
  }
  if (id) *id = entry.id;
  state_->Start(std::move(entry));
  state_->current_started = 0;
  content = &state_->current.file;
  return {};
}

void ReplaceSession::Written(std::uint64_t bytes) {
  if (!state_->has_current || bytes < state_->current_started + kWriteBackStep) return;
  int fd = static_cast<int>(state_->current.file.NativeHandle());
  // Only a hint: a failure here shows up, if it matters, in the flush.
  ::sync_file_range(fd, static_cast<off64_t>(state_->current_started),
                    static_cast<off64_t>(bytes - state_->current_started), SYNC_FILE_RANGE_WRITE);
  state_->current_started = bytes;
}

SystemError ReplaceSession::Finish(std::uint64_t size, const std::string& backup) {
  if (!state_->has_current) return SystemError{EINVAL};
  State::Entry& entry = state_->current;
  int fd = static_cast<int>(entry.file.NativeHandle());
  // A small file's write-back is left to the batch's flush, which writes
  // them all at once; a large one's has been started as it was written.
  if (size >= kWriteBackStep)
    ::sync_file_range(fd, static_cast<off64_t>(state_->current_started), 0, SYNC_FILE_RANGE_WRITE);
  // A reused file may still hold older bytes past the new end.
  if (entry.reused_size > static_cast<off_t>(size) && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
    return Failure();
  // Closed until the commit: a batch holds no descriptors, and nothing
  // stops the file system meanwhile from turning read-only on the user.
  if (!entry.file.Close()) return Failure();
  struct stat st;
  entry.backup_by_name = state_->kept == entry.target;
  state_->kept.clear();
  // A file whose old self became its backup had no other link.
  if (entry.others == OtherNames::SeeNewContent && !entry.backup_by_name &&
      ::stat(entry.target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && OwnLinks(entry.target, st, backup) > 1)
    entry.in_place = true;
  pending_bytes_ += size;
  ++pending_files_;
  state_->Enqueue();
  return {};
}

void ReplaceSession::Abandon() { state_->Abandon(); }

bool ReplaceSession::KeepOldPossible(const std::string& target, const std::string& backup) {
  State& state = *state_;
  state.checked.clear();
  struct stat& st = state.checked_target;
  struct stat& older = state.checked_older;
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  state.checked_has_older = ::lstat(backup.c_str(), &older) == 0;
  state.checked = target;
  // A killed run may have left the backup as a second name of the file
  // already: it holds the old bytes and stays.
  if (state.checked_has_older && older.st_dev == st.st_dev && older.st_ino == st.st_ino) return true;
  if (OwnLinks(target, st, backup) != 1) return false;
  // A backup that is a symbolic link keeps the copy's rules (its target is
  // written); one with other hard links only loses this name.
  return !state.checked_has_older || S_ISREG(older.st_mode);
}

SystemError ReplaceSession::KeepOldAs(const std::string& target, const std::string& backup) {
  State& state = *state_;
  if (state.checked != target && !KeepOldPossible(target, backup)) return SystemError{EINVAL};
  state.checked.clear();
  const struct stat& st = state.checked_target;
  const struct stat& older = state.checked_older;
  SystemError error;
  if (!state.checked_has_older) {
    if (::link(target.c_str(), backup.c_str()) != 0) error = Failure();
  } else if (older.st_dev != st.st_dev || older.st_ino != st.st_ino) {
    std::string staged = BackupStagingName(target);
    // A staging name a killed run left is another name of this same file,
    // or it is not ours to remove.
    if (SameFile(staged, st)) ::unlink(staged.c_str());
    if (::link(target.c_str(), staged.c_str()) != 0) {
      error = Failure();
    } else if (::rename(staged.c_str(), backup.c_str()) != 0) {
      error = Failure();
      ::unlink(staged.c_str());
    }
  }
  if (!error) state.kept = target;
  return error;
}

ReplaceSession::CommitResult ReplaceSession::Commit() {
  std::vector<State::Entry>& pending = state_->pending;
  CommitResult result;
  const std::size_t usable = FlushBatch(state_->Temps(), result);
  // The new names must be durable before the run says it is done, and
  // before an in-place write starts: a backup put in place just before it
  // must survive whatever that write leaves.
  std::set<std::string> folders;
  auto flush_folders = [&]() {
    for (const std::string& folder : folders) {
      int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if ((fd < 0 || ::fsync(fd) != 0) && !result.error) {
        result.error = Failure();
        result.flushing = true;
      }
      if (fd >= 0) ::close(fd);
    }
    folders.clear();
    return !result.error;
  };
  for (; result.placed < usable; ++result.placed) {
    State::Entry& entry = pending[result.placed];
    if (entry.in_place && !flush_folders()) break;
    SystemError error =
        entry.in_place ? RewriteInPlace(entry.temp, entry.target) : seam::replace(entry.temp, entry.target);
    if (error) {
      result.error = error;
      break;
    }
    struct stat old;
    if (entry.in_place) {
      ::unlink(entry.temp.c_str());
    } else if (::lstat(entry.temp.c_str(), &old) == 0) {
      // Swapped: the temporary name is on the old file now. Another name
      // (its backup) keeps it; otherwise it is retired.
      if (old.st_nlink == 1)
        state_->retired.push_back(entry.temp);
      else
        ::unlink(entry.temp.c_str());
    }
    entry.temp.clear();
    folders.insert(FolderOf(entry.target));
  }
  // Spares are kept up to one batch's worth, in files and in bytes, so a
  // run over large files does not hold twice their room.
  const bool durable = flush_folders();
  std::uint64_t kept = 0;
  for (std::string& old : state_->retired) {
    struct stat st;
    bool keep = durable && state_->spares.size() < kBatchFiles && ::stat(old.c_str(), &st) == 0 &&
                (kept += static_cast<std::uint64_t>(st.st_size)) <= kBatchBytes;
    if (keep)
      state_->spares.push_back(std::move(old));
    else
      ::unlink(old.c_str());
  }
  state_->retired.clear();
  state_->DropUnplaced();
  pending_files_ = 0;
  pending_bytes_ = 0;
  return result;
}

}  // namespace plat
