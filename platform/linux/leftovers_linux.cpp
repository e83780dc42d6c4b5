#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/linux/session_parts.h"
#include "platform/seam.h"

namespace plat::detail {

namespace {

// The user's own state folder, created private. A folder someone else owns
// or may write into is not used: its journal could name a file of the run's
// folder for removal.
std::string StateFolder() {
  std::string base;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    return std::string();
  }
  std::string folder = base + "/zreplace";
  if (!CreateFolders(base)) return std::string();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022) != 0)
    return std::string();
  return folder;
}

bool OwnForm(const std::string& name) { return IsTemporaryName(name) && name.find('/') == std::string::npos; }

}  // namespace

LeftoverJournal::~LeftoverJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void LeftoverJournal::Open(int folder_fd, const struct stat& folder) {
  std::string state = StateFolder();
  if (state.empty()) return;
  device_ = folder.st_dev;
  path_ = state + "/" + std::to_string(folder.st_dev) + "-" + std::to_string(folder.st_ino);
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  struct stat own;
  if (::fstat(fd_, &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != ::geteuid()) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  other_device_ = own.st_dev != folder.st_dev;
  // What the journal says now: the last record of each name wins. "+" is
  // a name about to be made, a number the file it holds, "-" a name gone.
  std::string text;
  File reader(static_cast<intptr_t>(::dup(fd_)));
  ::lseek(fd_, 0, SEEK_SET);
  ReadAll(reader, text);
  std::map<std::string, ino_t> left;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a record cut short by the kill
    std::string line = text.substr(at, end - at);
    at = end + 1;
    std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string name = line.substr(space + 1);
    std::string what = line.substr(0, space);
    if (!OwnForm(name)) continue;
    if (what == "-")
      left.erase(name);
    else if (what == "+")
      left[name] = 0;
    else
      left[name] = std::strtoull(what.c_str(), nullptr, 10);
  }
  // A name is removed only while it is still the very file recorded, or,
  // made just before the kill, a regular file of a name nobody else knew.
  for (const auto& [name, inode] : left) {
    struct stat st;
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_dev == folder.st_dev && (inode == 0 || st.st_ino == inode))
      ::unlinkat(folder_fd, name.c_str(), 0);
  }
  if (!left.empty()) ::fsync(folder_fd);
  if (::ftruncate(fd_, 0) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void LeftoverJournal::Append(const std::string& line) {
  if (fd_ < 0) return;
  // One write per record: a kill leaves whole records and at most one cut
  // short, which the reader skips.
  if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    ::close(fd_);
    fd_ = -1;
  }
}

void LeftoverJournal::Intend(const std::string& name) {
  live_[name] = 0;
  Append("+ " + name + "\n");
}

void LeftoverJournal::Record(const std::string& name, ino_t inode) {
  live_[name] = inode;
  Append(std::to_string(inode) + " " + name + "\n");
}

void LeftoverJournal::Forget(const std::string& name) {
  if (live_.erase(name) == 0) return;
  Append("- " + name + "\n");
}

void LeftoverJournal::Flush() {
  // On the folder's own file system the batch's flush has written it.
  if (fd_ >= 0 && other_device_) ::fdatasync(fd_);
}

void LeftoverJournal::Close() {
  if (fd_ < 0) return;
  if (live_.empty()) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace plat::detail
