#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <vector>

#include "platform/linux/locate.h"
#include "platform/linux/session_parts.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"

namespace plat::detail {

namespace {
constexpr long kMsdos = 0x4d44;
constexpr long kExfat = 0x2011BAB0;
constexpr std::size_t kFoldersForOneFlush = 8;
}  // namespace

Folder::~Folder() {
  // Names changed and not known durable: a leftover may yet come back.
  if (touched) journal.Keep();
  journal.Close();
  if (fd < 0) return;
  Forget(fd);
  ::close(fd);  // also lets the lock go
}

SystemError Folder::FlushNames() {
  if (!touched) return {};
  SystemError error = names_by_fsync ? seam::calls.flush_folder(prefix) : seam::calls.flush_file_system(fd);
  if (!error) touched = false;
  return error;
}

Folder* Folders::Of(const std::string& path, SystemError& error) {
  std::string prefix = FolderPartOf(path);
  auto found = by_prefix_.find(prefix);
  if (found != by_prefix_.end()) return found->second;
  return Adopt(prefix, OpenFolderPart(prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC), error);
}

Folder* Folders::Adopt(const std::string& prefix, int fd, SystemError& error) {
  auto folder = std::make_unique<Folder>();
  folder->prefix = prefix;
  folder->fd = fd;
  struct stat st;
  if (folder->fd < 0 || ::fstat(folder->fd, &st) != 0) {
    error = LastSystemError();
    return nullptr;
  }
  for (auto& known : folders_) {
    if (known->device == st.st_dev && known->inode == st.st_ino) {
      // Another spelling of a folder already held: one lock, one journal,
      // and the spelling leads to the handle already checked.
      by_prefix_.emplace(prefix, known.get());
      if (!prefix.empty()) Remember(prefix, known->fd);
      return known.get();
    }
  }
  folder->device = st.st_dev;
  folder->inode = st.st_ino;
  folder->own_group = (st.st_mode & S_ISGID) != 0;
  struct statfs fs {};
  if (::fstatfs(folder->fd, &fs) == 0 && (fs.f_type == kMsdos || fs.f_type == kExfat)) {
    folder->links = false;
    folder->list_scanned = true;
  }
  // ext4, xfs, btrfs and tmpfs write a folder's names with an fsync of the
  // folder. FAT, exFAT and FUSE file systems may not: there only a flush of
  // the whole file system is sure to.
  folder->names_by_fsync = fs.f_type == 0xEF53 || fs.f_type == 0x58465342 ||
                           fs.f_type == static_cast<long>(0x9123683E) || fs.f_type == 0x01021994;
  // One run per folder at a time: two runs interleaving their batches
  // would each keep only its own change. A file system without locks runs
  // unlocked, and then no leftover is removed, since another run's files
  // could not be told from a killed one's. The wait is a poll, so a stop
  // asked meanwhile (a signal, Ctrl+C) is answered.
  bool locked = ::flock(folder->fd, LOCK_EX | LOCK_NB) == 0;
  if (!locked && errno == EWOULDBLOCK) {
    if (busy_) busy_();
    while (!(locked = ::flock(folder->fd, LOCK_EX | LOCK_NB) == 0) && errno == EWOULDBLOCK) {
      if (give_up_ && give_up_()) {
        error = SystemError{EINTR};
        return nullptr;
      }
      SleepMilliseconds(20);
    }
  }
  // Known by its spelling before it is cleaned: the removals name their
  // files through it.
  if (!prefix.empty()) Remember(prefix, folder->fd);
  if (locked) {
    journal_.Clean(prefix, folder->fd, st);
    auto expected = expected_.find(prefix);
    if (expected != expected_.end()) {
      folder->journal.Open(&journal_, prefix, std::move(expected->second.names), expected->second.section,
                           true);
      expected_.erase(expected);
    } else {
      folder->journal.Open(&journal_, prefix);
    }
  }
  Folder* result = folder.get();
  by_prefix_.emplace(prefix, result);
  folders_.push_back(std::move(folder));
  return result;
}

SystemError Folders::FlushTouched() {
  SystemError first;
  // Many folders of one file system changed (a tree): one flush of the
  // file system serves them all, where each folder's fsync would wait for
  // the device once more.
  std::map<dev_t, std::vector<Folder*>> by_device;
  for (auto& folder : folders_)
    if (folder->touched && folder->names_by_fsync) by_device[folder->device].push_back(folder.get());
  for (auto& [device, touched] : by_device) {
    if (touched.size() < kFoldersForOneFlush || seam::calls.flush_file_system(touched.front()->fd)) continue;
    for (Folder* folder : touched) folder->touched = false;
  }
  for (auto& folder : folders_) {
    SystemError error = folder->FlushNames();
    if (error && !first) first = error;
  }
  return first;
}

void Folders::Expect(const std::vector<std::pair<std::string, std::size_t>>& folders) {
  std::vector<RunJournal::Request> requests;
  std::vector<std::map<std::string, Expected>::iterator> added;
  for (const auto& [prefix, count] : folders) {
    if (by_prefix_.count(prefix)) continue;
    auto [at, fresh] = expected_.try_emplace(prefix);
    if (!fresh) continue;
    requests.push_back({&at->first, count, &at->second.names});
    added.push_back(at);
  }
  const bool recorded = !requests.empty() && journal_.Record(requests);
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (recorded)
      added[i]->second.section = requests[i].section;
    else
      expected_.erase(added[i]);
  }
}

std::vector<Folder*> Folders::All() {
  std::vector<Folder*> all;
  for (auto& folder : folders_) all.push_back(folder.get());
  return all;
}

bool HasDefaultAccessList(int folder_fd) {
  return ::fgetxattr(folder_fd, "system.posix_acl_default", nullptr, 0) >= 0;
}

}  // namespace plat::detail
