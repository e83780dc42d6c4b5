#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/linux/session_parts.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"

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
  std::string text;
  File reader(static_cast<intptr_t>(::dup(fd_)));
  ::lseek(fd_, 0, SEEK_SET);
  ReadAll(reader, text);
  // Every name a killed run recorded that is a regular file of the folder
  // now is one it made: the temporary file of a new content, an old file
  // kept for its blocks, a backup's second name not yet given its name.
  bool removed = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a record cut short by the kill
    std::string name = text.substr(at, end - at);
    at = end + 1;
    if (!OwnForm(name)) continue;
    struct stat st;
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_dev == folder.st_dev && ::unlinkat(folder_fd, name.c_str(), 0) == 0)
      removed = true;
  }
  if (removed) ::fsync(folder_fd);
  if (::ftruncate(fd_, 0) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::string LeftoverJournal::TakeName() {
  if (ready_.empty()) {
    // Recorded before any of them exists, so a kill at any moment after
    // leaves nothing the journal does not name; one write for many.
    constexpr int kBlock = 64;
    std::string lines;
    for (int i = 0; i < kBlock; ++i) {
      ready_.push_back(RandomTemporaryName());
      lines += ready_.back() + "\n";
    }
    if (fd_ >= 0 && ::write(fd_, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  std::string name = std::move(ready_.back());
  ready_.pop_back();
  return name;
}

void LeftoverJournal::Flush() {
  // On the folder's own file system the batch's flush has written it.
  if (fd_ >= 0 && other_device_) ::fdatasync(fd_);
}

void LeftoverJournal::Close() {
  if (fd_ < 0) return;
  if (!keep_) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace plat::detail
