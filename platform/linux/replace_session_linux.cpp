// The plan and the commit of a Linux replace session.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/linux/locate.h"
#include "platform/linux/old_files.h"
#include "platform/linux/session_parts.h"
#include "platform/pending_files.h"
#include "platform/replace_session.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"

namespace plat {

namespace {

// Write-back of a temporary file starts this often while it is written, so
// the device works while the rewrite goes on and the batch's flush finds
// little left to do.
constexpr std::uint64_t kWriteBackStep = 8ull << 20;

SystemError Failure() { return LastSystemError(); }

bool SameFile(const std::string& path, const FileId& id) {
  struct stat other;
  return detail::StatAt(path, other, false) == 0 && static_cast<std::uint64_t>(other.st_dev) == id.volume &&
         static_cast<std::uint64_t>(other.st_ino) == id.index;
}
bool SameFile(const std::string& path, const struct stat& st) {
  return SameFile(path, detail::FactsOf(st).id);
}

// The name under which older builds staged a backup by a second name. Such
// a name that is still a second name of its file is a leftover of theirs,
// never one of the user's links: it is neither counted nor written through.
std::string OldStagingName(const std::string& target) { return target + ".zr-tmp-backup"; }

// Whether `path` still names the very file read, as it was read.
bool Unchanged(const std::string& path, const FileFacts& read_as) {
  struct stat st;
  return detail::StatAt(path, st, false) == 0 && SameVersion(detail::FactsOf(st), read_as);
}

// Errors that say the file system makes no second names at all.
bool NoLinks(int code) {
  return code == EPERM || code == EXDEV || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

// Copies the complete `source` over the open `fd` from the start, and makes
// it durable. `begun`: a byte of the old content may have been written over.
SystemError CopyOver(int source, File& destination, const struct stat& novo, const struct stat& antigo,
                     bool& begun) {
  const intptr_t handle = destination.NativeHandle();
  if (novo.st_size > 0) {
    if (SystemError reserved = seam::calls.allocate(handle, static_cast<std::uint64_t>(novo.st_size))) {
      // Nothing was written; undo any growth the failed reservation left.
      if (SystemError undone = seam::calls.truncate(handle, static_cast<std::uint64_t>(antigo.st_size))) {
        begun = true;
        return undone;
      }
      return reserved;
    }
  }
  if (::lseek(static_cast<int>(handle), 0, SEEK_SET) != 0) return Failure();
  std::string block(1 << 16, '\0');
  for (off_t at = 0;;) {
    ssize_t got = ::pread(source, block.data(), block.size(), at);
    if (got < 0) return Failure();
    if (got == 0) break;
    begun = true;
    if (!WriteAll(destination, block.data(), static_cast<std::size_t>(got))) return Failure();
    at += got;
  }
  if (SystemError error = seam::calls.truncate(handle, static_cast<std::uint64_t>(novo.st_size)))
    return error;
  return seam::calls.flush_handle(handle);
}

// Copies `temp` over the existing file `target`, whose other hard links a
// rename would split off. The name is opened once and must still lead to
// the file read, as it was read (`read_as`): another program may have put
// another file under it, or written it, since the commit looked; that file
// keeps its bytes (`changed`). The room is reserved first, so a full disk
// fails before a byte of the old content is touched. A copy that fails
// once it has begun is made once more from the start; when that fails
// too, the file is mixed (`begun`) and only the complete temporary, which
// the journal names, can make it whole: the next run finishes the copy.
SystemError RewriteInPlace(const std::string& temp, const std::string& target,
                           const std::optional<FileFacts>& read_as, bool& changed, bool& begun) {
  changed = begun = false;
  File origin = File::OpenRead(temp);
  if (!origin.IsOpen()) return Failure();
  int source = static_cast<int>(origin.NativeHandle());
  int fd = detail::OpenAt(target, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Failure();
  File destination(fd);
  struct stat novo, antigo;
  if (::fstat(source, &novo) != 0 || ::fstat(fd, &antigo) != 0) return Failure();
  if (read_as && (!S_ISREG(antigo.st_mode) || !SameVersion(detail::FactsOf(antigo), *read_as))) {
    changed = true;
    return SystemError{ESTALE};
  }
  SystemError error = CopyOver(source, destination, novo, antigo, begun);
  if (error && begun) error = CopyOver(source, destination, novo, antigo, begun);
  if (!error && !destination.Close()) return Failure();
  return error;
}

}  // namespace

// A backup staged by a second name, waiting for its file's commit.
struct StagedBackup {
  std::string staged;  // the second name, of temporary form
  std::string backup;  // the name it takes at the commit
  detail::Folder* folder = nullptr;
  // No older backup to replace: the second name is made under the backup's
  // own name at the commit, one step instead of two.
  bool direct = false;

  bool Empty() const { return staged.empty() && !direct; }
  void Discard() {
    if (staged.empty()) return;
    // A name that cannot be removed stays in the journal, for a later run.
    if (SystemError error = seam::calls.unlink(staged)) folder->Keep(error);
    staged.clear();
  }
  // Gives the old file `target` the backup's name, replacing an older one.
  SystemError Place(const std::string& target) {
    if (direct) {
      SystemError error = seam::calls.link(target, backup);
      if (error.code != EEXIST) return error;
      // An older backup appeared meanwhile: it is replaced in one step.
      staged = folder->prefix + folder->journal.TakeName();
      if ((error = seam::calls.link(target, staged))) {
        staged.clear();
        return error;
      }
    }
    if (SystemError error = seam::calls.rename(staged, backup)) return error;
    staged.clear();
    return {};
  }
};

// One file a session holds.
struct ReplaceSessionEntry {
  std::string temp;
  std::string target;
  detail::Folder* folder = nullptr;
  File file;  // open while written
  ReplaceSession::OtherNames others = ReplaceSession::OtherNames::SeeNewContent;
  bool in_place = false;  // several hard links: rewritten through them
  FileId id;
  StagedBackup backup;
  bool kept_by_name = false;            // its backup is its old file, under a second name
  std::optional<FileFacts> read_as;     // the target as it was read
  std::uint64_t old_hash = 0;           // of the bytes read, for a file rewritten in place
  std::optional<std::uint64_t> reused;  // the length of the old file written over

  void Discard() {
    file.Close();
    // A name that cannot be removed stays in the journal, for a later run.
    if (!temp.empty()) {
      if (SystemError error = seam::calls.unlink(temp)) folder->Keep(error);
      temp.clear();
    }
    backup.Discard();
  }
};

struct ReplaceSession::State : PendingFiles<ReplaceSessionEntry> {
  using Entry = ReplaceSessionEntry;
  detail::Folders folders;
  // After the folders, so it goes first: every name it holds is in one.
  detail::OldFiles old_files;
  const uid_t runner_uid = ::geteuid();
  const gid_t runner_gid = ::getegid();
  std::vector<detail::Folder*> with_spares;  // folders holding retired or spare old files

  // The old file `path` of `folder`, swapped out of its name by this
  // commit: a spare once the commit's names are durable.
  void Retire(std::string path, detail::Folder* folder) {
    if (folder->retired.empty() && folder->spares.empty() &&
        std::find(with_spares.begin(), with_spares.end(), folder) == with_spares.end())
      with_spares.push_back(folder);
    folder->retired.push_back(std::move(path));
  }

  // At a commit's end: the spares the batch left unused go, and the old
  // files it retired become the next batch's spares if its names are
  // `durable`, else go too. Nothing is kept longer than one batch, so a
  // folder the run has left is not kept waiting on.
  void SettleSpares(bool durable) {
    std::vector<detail::Folder*> still;
    for (detail::Folder* folder : with_spares) {
      for (std::string& spare : folder->spares) old_files.Remove(std::move(spare), folder);
      folder->spares.clear();
      if (durable) folder->spares.swap(folder->retired);
      for (std::string& old : folder->retired) old_files.Remove(std::move(old), folder);
      folder->retired.clear();
      if (!folder->spares.empty()) still.push_back(folder);
    }
    with_spares.swap(still);
  }

  // An old file of `folder` for a new file to write over, exactly as
  // exposed as `model` (the same owner, the runner, group and permissions,
  // no extended attributes) and open by nobody else, or its bytes would
  // change under that reader: its descriptor, with what it is (`own`) and
  // its name (`path`); -1 when none is. Spares found unfit go.
  int TakeSpare(detail::Folder& folder, const struct stat& model, struct stat& own, std::string& path) {
    while (!folder.spares.empty()) {
      std::string spare = std::move(folder.spares.back());
      folder.spares.pop_back();
      intptr_t handle = -1;
      if (!seam::calls.open_existing(folder.fd, folder.NameOf(spare), handle)) {
        const int fd = static_cast<int>(handle);
        bool fit = ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_nlink == 1 &&
                   own.st_uid == runner_uid && own.st_uid == model.st_uid && own.st_gid == model.st_gid &&
                   (own.st_mode & 07777) == (model.st_mode & 07777);
        if (fit) {
          const ssize_t attributes = ::flistxattr(fd, nullptr, 0);
          fit = attributes == 0 || (attributes < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP));
        }
        // A write lease is granted only while no other descriptor has the
        // file open; let go at once, it is only asked for the answer.
        fit = fit && !seam::calls.lease(fd, true);
        if (fit && seam::calls.lease(fd, false)) fit = false;
        if (fit) {
          path = std::move(spare);
          return fd;
        }
        ::close(fd);
      }
      old_files.Remove(std::move(spare), &folder);
    }
    return -1;
  }

  // Makes the batch's temporary files durable: one flush per file system
  // serves them all (an fdatasync per file would flush the device once per
  // file, about 5 ms each on a virtual disk); where that fails, file by
  // file, to tell which may not be. How many, from the first, may be put
  // in place.
  std::size_t FlushBatch(ReplaceSession::CommitResult& result) {
    std::vector<dev_t> flushed;
    bool narrow = false;
    for (const Entry& entry : pending) {
      if (std::find(flushed.begin(), flushed.end(), entry.folder->device) != flushed.end()) continue;
      flushed.push_back(entry.folder->device);
      // Through the folder's own descriptor, opened before the batch's
      // first byte: a write-back error is told once per open description,
      // and only to those opened before anybody was told, so this one has
      // it to tell whoever else (another program's sync) was told first.
      if ((narrow = static_cast<bool>(seam::calls.flush_file_system(entry.folder->fd)))) break;
    }
    for (std::size_t i = 0; narrow && i < pending.size(); ++i) {
      if (SystemError error = seam::calls.flush_file(pending[i].temp)) {
        result.error = error;
        result.flushing = true;
        return i;
      }
    }
    return pending.size();
  }

  ~State() {
    // Before the folders go: every entry names its folder.
    DropAll();
    SettleSpares(false);
    (void)old_files.Finish();
    folders.FlushTouched();
  }
};

struct ReplaceSession::Plan::Impl {
  State::Entry entry;
  std::string model;
  int read = -1;              // the file read, open meanwhile (not owned)
  bool kept = false;          // the backup already is a second name of the file
  std::uint64_t started = 0;  // bytes handed to write-back so far
  // The file read as first looked at through its handle. Its owner, mode
  // and number stay as they were for the plan's life, or the commit finds
  // its change time moved and refuses: one look serves every step.
  std::optional<struct stat> read_stat;

  // The look at the file read; false when it fails.
  bool ReadStat(struct stat& st) {
    if (!read_stat) {
      struct stat now;
      if (::fstat(read, &now) != 0) return false;
      read_stat = now;
    }
    st = *read_stat;
    return true;
  }

  ~Impl() { entry.Discard(); }
};

ReplaceSession::Plan::Plan() = default;
ReplaceSession::Plan::Plan(Plan&&) noexcept = default;
ReplaceSession::Plan& ReplaceSession::Plan::operator=(Plan&&) noexcept = default;
ReplaceSession::Plan::~Plan() = default;

ReplaceSession::ReplaceSession() : state_(std::make_unique<State>()) {}

ReplaceSession::~ReplaceSession() = default;

SystemError ReplaceSession::OpenFolder(const std::string& folder, std::function<void()> busy,
                                       std::function<bool()> give_up) {
  SystemError error;
  std::string inside = folder;
  if (inside.empty() || inside.back() != '/') inside += '/';
  state_->folders.WaitWith(std::move(busy), std::move(give_up));
  state_->folders.Of(inside, error);
  return error;
}

void ReplaceSession::ExpectFolders(const std::vector<std::pair<std::string, std::size_t>>& folders) {
  std::vector<std::pair<std::string, std::size_t>> inside;
  for (const auto& [folder, names] : folders)
    inside.emplace_back(folder.empty() || folder.back() == '/' ? folder : folder + '/', names);
  state_->folders.Expect(inside);
}

std::string ReplaceSession::WhereIs(const File& read, const std::string& path) {
  const std::string final_path = FinalPath(read, path);
  const std::string prefix = FolderPartOf(final_path);
  struct stat file, named;
  if (prefix.empty() || prefix[0] != '/' || ::fstat(static_cast<int>(read.NativeHandle()), &file) != 0)
    return std::string();
  const std::string name = final_path.substr(prefix.size());
  int fd = detail::OpenWithoutLinks(prefix, O_RDONLY);
  if (fd < 0) return std::string();
  if (::fstatat(fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != file.st_dev ||
      named.st_ino != file.st_ino) {
    ::close(fd);
    return std::string();
  }
  SystemError error;
  detail::Folder* folder = state_->folders.Adopt(prefix, fd, error);
  return folder ? folder->prefix + name : std::string();
}

ReplaceSession::BackupKind ReplaceSession::StageBackup(Plan& plan, const std::string& backup,
                                                       SystemError& error, bool backup_taken) {
  State& state = *state_;
  Plan::Impl& p = *plan.impl_;
  const std::string& target = p.entry.target;
  p.entry.backup.Discard();
  p.entry.backup = StagedBackup{};
  p.kept = false;
  error = {};
  detail::Folder* folder = state.folders.Of(target, error);
  if (!folder) return BackupKind::Copy;
  struct stat st;
  // The file read, where the caller says which; otherwise the name itself,
  // not through a link.
  if (!folder->links || !(p.read >= 0 ? p.ReadStat(st) : detail::StatAt(target, st, false) == 0) ||
      !S_ISREG(st.st_mode))
    return BackupKind::Copy;
  struct stat older;
  const bool has_older = backup_taken && detail::StatAt(backup, older, false) == 0;
  // A killed run may have left the backup as a second name of the file
  // already: it holds the old bytes and stays.
  if (has_older && older.st_dev == st.st_dev && older.st_ino == st.st_ino) {
    p.kept = true;
    return BackupKind::SecondName;
  }
  if (st.st_nlink > 1 && SameFile(OldStagingName(target), st) && !seam::calls.unlink(OldStagingName(target)))
    --st.st_nlink;
  if (st.st_nlink != 1) return BackupKind::Copy;
  // The backup's own folder: the old file is staged beside the backup, so
  // the commit's rename stays within one folder.
  detail::Folder* backup_folder = state.folders.Of(backup, error);
  if (!backup_folder) return BackupKind::Copy;
  if (backup_folder->links_proven && folder->links_proven && !has_older) {
    p.entry.backup = {std::string(), backup, backup_folder, true};
    return BackupKind::SecondName;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string staged = backup_folder->prefix + backup_folder->journal.TakeName();
    error = seam::calls.link(target, staged);
    if (error.code == EEXIST) continue;
    if (error) {
      if (NoLinks(error.code) || error.code == EMLINK) {
        if (error.code != EMLINK && error.code != EPERM) folder->links = false;
        error = {};
      }
      return BackupKind::Copy;
    }
    // The second name changed the file's change time, and only that: what
    // the commit checks is the file as it is now, if it was still the one
    // read just before.
    struct stat now;
    if (p.entry.read_as && SameVersion(detail::FactsOf(st), *p.entry.read_as) &&
        detail::StatAt(target, now, false) == 0)
      p.entry.read_as->changed = detail::FactsOf(now).changed;
    backup_folder->touched = true;
    folder->links_proven = backup_folder->links_proven = true;
    p.entry.backup = {staged, backup, backup_folder};
    return BackupKind::SecondName;
  }
  return BackupKind::Copy;
}

SystemError ReplaceSession::Create(Plan& plan, File*& content, FileId* id) {
  State& state = *state_;
  Plan::Impl& p = *plan.impl_;
  State::Entry& entry = p.entry;
  if (!entry.temp.empty()) return SystemError{EINVAL};
  const std::string& model = p.model;
  // The model is the file read, open: its facts come from it.
  const int model_fd = p.read;
  struct stat st;
  if (model.empty()) {
    st.st_uid = state.runner_uid;
    st.st_gid = state.runner_gid;
    st.st_mode = detail::NewFileMode();
  } else if (model_fd >= 0 ? !p.ReadStat(st) : detail::StatAt(model, st, true) != 0) {
    return Failure();
  }
  // A file of several names may be rewritten in place: what a later run
  // needs to tell its old bytes from a copy over them cut short is taken
  // from the file read, the one the commit checks, while it is open.
  if (model_fd >= 0 && entry.read_as && entry.read_as->links > 1 && !detail::HashOf(model_fd, entry.old_hash))
    return Failure();
  SystemError error;
  entry.folder = state.folders.Of(entry.target, error);
  if (!entry.folder) return error;
  if (entry.folder->list_scanned) batch_files_ = std::min(batch_files_, kBatchFilesListScanned);
  if (!entry.folder->default_list)
    entry.folder->default_list = detail::HasDefaultAccessList(entry.folder->fd);
  struct stat own;
  int fd = -1;
  // Private from the first moment: nobody else may open it while it could
  // still be read once written. Only a file born with the model's owner
  // and group, with no access list from the folder, may start with the
  // model's permissions (less the creation mask): no wider than the model.
  const bool as_model = st.st_uid == state.runner_uid && st.st_gid == state.runner_gid &&
                        !entry.folder->own_group && !*entry.folder->default_list;
  const mode_t create_mode = as_model ? (st.st_mode & 0666) : 0600;
  // An old file of this folder, where one is as exposed as the model:
  // writing over its blocks spares freeing them and taking new ones.
  if (model_fd >= 0 && !entry.folder->spares.empty()) {
    fd = state.TakeSpare(*entry.folder, st, own, entry.temp);
    if (fd >= 0) entry.reused = static_cast<std::uint64_t>(own.st_size);
  }
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    entry.temp = entry.folder->prefix + entry.folder->journal.TakeName();
    intptr_t made = -1;
    error = seam::calls.create(entry.temp, create_mode, made);
    if (error && error.code != EEXIST) {
      entry.temp.clear();
      return error;
    }
    error = {};
    fd = static_cast<int>(made);
  }
  if (fd < 0) {
    entry.temp.clear();
    return SystemError{EEXIST};
  }
  entry.file = File(fd);
  if (!entry.reused && ::fstat(fd, &own) != 0) {
    error = Failure();
  } else {
    entry.id = {static_cast<std::uint64_t>(own.st_dev), static_cast<std::uint64_t>(own.st_ino)};
    if (!entry.reused) entry.folder->touched = true;
    error = detail::CarryMetadata(fd, own, st, model, model_fd, *entry.folder->default_list);
  }
  if (error) {
    entry.Discard();
    return error;
  }
  if (id) *id = entry.id;
  p.started = 0;
  content = &entry.file;
  return {};
}

void ReplaceSession::Written(Plan& plan, std::uint64_t bytes) {
  Plan::Impl& p = *plan.impl_;
  if (!p.entry.file.IsOpen() || bytes < p.started + kWriteBackStep) return;
  int fd = static_cast<int>(p.entry.file.NativeHandle());
  // Only a hint: a failure here shows up, if it matters, in the flush.
  ::sync_file_range(fd, static_cast<off64_t>(p.started), static_cast<off64_t>(bytes - p.started),
                    SYNC_FILE_RANGE_WRITE);
  p.started = bytes;
}

ReplaceSession::Plan ReplaceSession::PlanFile(const std::string& target, OtherNames others,
                                              const std::string& model, const File* read,
                                              const FileFacts* read_as, std::optional<bool>) {
  Plan plan;
  plan.impl_ = std::make_unique<Plan::Impl>();
  Plan::Impl& p = *plan.impl_;
  p.entry.target = target;
  p.entry.others = others;
  p.model = model;
  if (read) p.read = static_cast<int>(read->NativeHandle());
  if (read_as) p.entry.read_as = *read_as;
  return plan;
}

SystemError ReplaceSession::Add(Plan plan, std::uint64_t size, const std::string& backup, FileFacts* done,
                                bool* in_place) {
  State& state = *state_;
  Plan::Impl& p = *plan.impl_;
  State::Entry& entry = p.entry;
  if (!entry.file.IsOpen()) return SystemError{EINVAL};
  int fd = static_cast<int>(entry.file.NativeHandle());
  // A small file's write-back is left to the batch's flush, which writes
  // them all at once; a large one's has been started as it was written.
  if (size >= kWriteBackStep)
    ::sync_file_range(fd, static_cast<off64_t>(p.started), 0, SYNC_FILE_RANGE_WRITE);
  // An old file written over may be longer than the new content.
  if (entry.reused && *entry.reused > size)
    if (SystemError error = seam::calls.truncate(fd, size)) return error;
  if (done) {
    std::optional<FileFacts> facts = entry.file.Facts();
    if (!facts) return Failure();
    *done = *facts;
  }
  // Closed until the commit: a batch holds no descriptors, and nothing
  // stops the file system meanwhile from turning read-only on the user.
  if (!entry.file.Close()) return Failure();
  entry.kept_by_name = !entry.backup.Empty() || p.kept;
  // A file whose old self becomes its backup had no other link; the
  // backup's name is this program's even when it is a second name of the
  // file (left by a killed run), never one of the user's links.
  // The file read, as its open handle told it; a file written without
  // being read (settings) as its name tells it now.
  if (entry.others == OtherNames::SeeNewContent && !entry.kept_by_name) {
    std::optional<FileFacts> facts = entry.read_as;
    struct stat st;
    if (!facts && detail::StatAt(entry.target, st, true) == 0) facts = detail::FactsOf(st);
    if (facts && facts->kind == FileKind::Regular) {
      std::uint32_t links = facts->links;
      if (links > 1 && !backup.empty() && SameFile(backup, facts->id)) --links;
      // Its own backup's name too, reached through a link: a killed run
      // left it as a second name of the old file, which keeps the old bytes.
      if (links > 1 && entry.target + ".bak" != backup && SameFile(entry.target + ".bak", facts->id)) --links;
      if (links > 1 && SameFile(OldStagingName(entry.target), facts->id)) --links;
      // The file is itself such a backup, left on the file it backs up.
      const std::string::size_type stem = entry.target.size() - 4;
      if (links > 1 && entry.target.size() > 4 && entry.target.compare(stem, 4, ".bak") == 0 &&
          SameFile(entry.target.substr(0, stem), facts->id))
        --links;
      entry.in_place = links > 1;
    }
  }
  if (in_place) *in_place = entry.in_place;
  pending_bytes_ += size;
  ++pending_files_;
  state.pending.push_back(std::exchange(entry, State::Entry{}));
  return {};
}

namespace {

// Puts the complete new file `entry.temp` in the place of its target, the
// old one going as the new one takes its name, unless a backup keeps it by a
// second name. An old file to be freed is swapped out rather than renamed
// over, then written over by the next batch or removed behind the run: a
// file system that discards the blocks it frees as it frees them (ext4
// without a journal, mounted with `discard`) makes every removal wait for
// the disk; the journal names the old file until it is gone.
// `changed`: another program put its own file under the name after the
// commit found it unchanged; that file has its name back.
SystemError PutInPlace(ReplaceSessionEntry& entry, ReplaceSession::State& state, bool& changed) {
  detail::Folder& folder = *entry.folder;
  // An old file its backup keeps by a second name frees nothing: one
  // rename costs the folder one change of names where a swap costs three.
  // One with another name still in use is left as one rename leaves it:
  // its removal behind the run would change that name's link count and
  // change time later, after the run may have read it.
  const bool freed = !entry.kept_by_name && entry.read_as && entry.read_as->links == 1;
  if (folder.exchanges && freed) {
    SystemError error = seam::calls.exchange(entry.temp, entry.target);
    // What went out must be the file read: a save by rename landing after
    // the commit's look would otherwise be freed as the old file. A rename
    // over cannot tell, but a swap can, and swap back.
    if (!error && !SameFile(entry.temp, entry.read_as->id)) {
      changed = true;
      if (SystemError back = seam::calls.exchange(entry.temp, entry.target)) {
        // That program's file is under the temporary name: never removed
        // by this run, and the run says so.
        entry.temp.clear();
        folder.Keep(back);
        return back;
      }
      return SystemError{ESTALE};
    }
    if (!error) {
      state.Retire(std::exchange(entry.temp, std::string()), entry.folder);
      return {};
    }
    // A new name (a first backup or settings file) has nothing to swap
    // with, nor anything to free.
    if (error.code == ENOENT) return seam::calls.replace(entry.temp, entry.target);
    if (error.code != EINVAL && error.code != ENOSYS && error.code != EOPNOTSUPP) return error;
    folder.exchanges = false;
  }
  return seam::calls.replace(entry.temp, entry.target);
}

}  // namespace

ReplaceSession::CommitResult ReplaceSession::Commit() {
  State& state = *state_;
  std::vector<State::Entry>& pending = state.pending;
  CommitResult result;
  const std::size_t usable = state.FlushBatch(result);
  bool names_durable = true;
  auto flush_names = [&]() {
    if (SystemError error = state.folders.FlushTouched()) {
      names_durable = false;
      if (!result.error) {
        result.error = error;
        result.flushing = true;
      }
    }
    return !result.error;
  };
  for (; result.placed < usable; ++result.placed) {
    State::Entry& entry = pending[result.placed];
    // The new names must be durable before an in-place write starts: a
    // backup put in place just before it must survive whatever that write
    // leaves.
    if (entry.in_place && !flush_names()) break;
    // Another program that wrote the file, or put another in its place,
    // since it was read keeps its bytes: they are not what was replaced.
    if (entry.read_as && !Unchanged(entry.target, *entry.read_as)) {
      result.error = SystemError{ESTALE};
      result.changed = true;
      break;
    }
    // The backup takes its name first, replacing an older one in one step:
    // until the file itself is replaced, both hold the old bytes.
    if (!entry.backup.Empty()) {
      if (SystemError error = entry.backup.Place(entry.target)) {
        result.error = error;
        result.backup = true;
        break;
      }
      entry.backup.folder->touched = true;
    }
    auto record = detail::RunJournal::Recorded::NoJournal;
    if (entry.in_place && entry.read_as) {
      record = entry.folder->journal.InPlace(entry.folder->NameOf(entry.temp),
                                             entry.target.substr(FolderPartOf(entry.target).size()),
                                             {entry.read_as->id.index, entry.read_as->size, entry.old_hash});
      // A copy the journal was to name and does not could not be finished
      // after a kill: it is not begun.
      if (record == detail::RunJournal::Recorded::Failed) {
        result.error = SystemError{EIO};
        break;
      }
    }
    bool changed = false, begun = false;
    SystemError error = entry.in_place
                            ? RewriteInPlace(entry.temp, entry.target, entry.read_as, changed, begun)
                            : PutInPlace(entry, state, changed);
    if (error && begun && record == detail::RunJournal::Recorded::Made) {
      // The complete new content stays, named in the journal, for the
      // next run to finish the copy with.
      entry.temp.clear();
      entry.folder->journal.Keep();
    }
    if (error) {
      result.error = error;
      result.changed = changed;
      break;
    }
    entry.folder->touched = true;
    // Renamed: the temporary name is gone. Looking it up again would cost
    // a scan of the whole folder on FAT, and removing it would fail and
    // keep the journal for nothing.
    if (!entry.in_place) entry.temp.clear();
    entry.Discard();
  }
  flush_names();
  state.SettleSpares(names_durable);
  state.DropUnplaced();
  pending_files_ = 0;
  pending_bytes_ = 0;
  return result;
}

void ReplaceSession::ReleaseOldFiles() {
  state_->SettleSpares(false);
  state_->old_files.Wait();
}

SystemError ReplaceSession::Close() {
  State& state = *state_;
  state.DropAll();
  state.SettleSpares(false);
  pending_files_ = 0;
  pending_bytes_ = 0;
  // An old file that could not go stays, in its folder's kept journal,
  // for a later run; the run still fails, having left it.
  SystemError removed = state.old_files.Finish();
  SystemError error = state.folders.FlushTouched();
  SystemError left;
  for (detail::Folder* folder : state.folders.All())
    if (!left) left = folder->left;
  // Only once every removal is durable may the journal go.
  if (!error) state.folders.Clear();
  return removed ? removed : error ? error : left;
}

}  // namespace plat
