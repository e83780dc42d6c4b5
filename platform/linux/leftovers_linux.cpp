#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "platform/linux/session_parts.h"
#include "platform/temporary_name.h"

namespace plat::detail {

namespace {

// A journal that names nothing anywhere this long (a run killed before it
// made a file, a stick never plugged in again) goes.
constexpr std::time_t kForgottenAfter = 90 * 24 * 3600;
constexpr std::size_t kLargestBlock = 8192;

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

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& text) {
  std::string out;
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out += static_cast<char>(value(text[i]) * 16 + value(text[i + 1]));
  return out;
}

// The folder's names of temporary form: what a killed run may have left.
// Usually none, and then no journal needs reading at all.
std::set<std::string> Candidates(int folder_fd) {
  std::set<std::string> names;
  int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return names;
  }
  while (struct dirent* entry = ::readdir(dir))
    if (OwnForm(entry->d_name)) names.insert(entry->d_name);
  ::closedir(dir);
  return names;
}

struct Leftovers {
  int folder_fd;
  const struct stat& folder;
  std::set<std::string> candidates;

  bool Has(const std::string& name) const {
    struct stat st;
    return candidates.count(name) > 0 && ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_dev == folder.st_dev;
  }
};

// Copies the complete temporary `temp` over `target` again, from the start:
// the copy a killed run began.
bool FinishInPlace(int folder_fd, const std::string& temp, const std::string& target) {
  int source = ::openat(folder_fd, temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int fd = ::openat(folder_fd, target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  bool done = source >= 0 && fd >= 0;
  struct stat st;
  done = done && ::fstat(source, &st) == 0;
  std::string block(1 << 16, '\0');
  for (off_t at = 0; done;) {
    ssize_t got = ::pread(source, block.data(), block.size(), at);
    if (got <= 0) {
      done = got == 0;
      break;
    }
    for (ssize_t put = 0; done && put < got;) {
      ssize_t n = ::pwrite(fd, block.data() + put, static_cast<std::size_t>(got - put), at + put);
      done = n > 0;
      put += n > 0 ? n : 0;
    }
    at += got;
  }
  done = done && ::ftruncate(fd, st.st_size) == 0 && ::fdatasync(fd) == 0;
  if (source >= 0) ::close(source);
  if (fd >= 0) ::close(fd);
  return done;
}

// Deals with what the journal `text` names in the folder: an in-place copy
// cut short is finished first, then every leftover goes. Whether the
// journal named anything there (it is then the folder's own), and whether
// something had to stay (`stays`).
bool Clean(const Leftovers& left, const std::string& text, bool& stays) {
  const int folder_fd = left.folder_fd;
  std::vector<std::string> names;
  std::set<std::string> unfinished;
  bool named = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a record cut short by the kill
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] != '=') {
      names.push_back(std::move(line));
      continue;
    }
    // "=temp hex(target) inode": the temporary was complete and durable
    // when its copy over the target began.
    std::size_t space = line.find(' '), second = line.rfind(' ');
    if (space == std::string::npos || second == space) continue;
    std::string temp = line.substr(1, space - 1);
    std::string target = Unhex(line.substr(space + 1, second - space - 1));
    std::uint64_t inode = std::strtoull(line.c_str() + second + 1, nullptr, 10);
    struct stat st;
    if (!left.Has(temp) || target.empty() || target.find('/') != std::string::npos ||
        ::fstatat(folder_fd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_ino) != inode)
      continue;
    named = true;
    if (!FinishInPlace(folder_fd, temp, target)) unfinished.insert(temp);
  }
  // Every name a killed run recorded that is a regular file of the folder
  // now is one it made: the temporary file of a new content, an old file
  // kept for its blocks, a backup's second name not yet given its name.
  bool removed = false;
  for (const std::string& name : names) {
    if (!left.Has(name)) continue;
    named = true;
    if (unfinished.count(name) == 0 && ::unlinkat(folder_fd, name.c_str(), 0) == 0) removed = true;
  }
  if (removed) ::fsync(folder_fd);
  stays = !unfinished.empty();
  return named;
}

std::string ReadFrom(int fd) {
  std::string text;
  File reader(static_cast<intptr_t>(::dup(fd)));
  ::lseek(fd, 0, SEEK_SET);
  ReadAll(reader, text);
  return text;
}

}  // namespace

LeftoverJournal::~LeftoverJournal() {
  if (fd_ >= 0) ::close(fd_);
}

void LeftoverJournal::Open(int folder_fd, const struct stat& folder) {
  const std::string state = StateFolder();
  if (state.empty()) return;
  // Every journal no live run holds (a live run keeps its own locked) is
  // one a killed run left; one that names a file here is this folder's.
  const Leftovers left{folder_fd, folder, Candidates(folder_fd)};
  DIR* dir = left.candidates.empty() ? nullptr : ::opendir(state.c_str());
  if (dir) {
    const int state_fd = ::dirfd(dir);
    bool dropped = false;
    while (struct dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      int fd = ::openat(state_fd, entry->d_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      struct stat own;
      if (fd < 0) continue;
      if (::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_uid == ::geteuid() &&
          ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        bool stays = false;
        const bool ours = Clean(left, ReadFrom(fd), stays);
        const bool forgotten = std::time(nullptr) - own.st_mtime > kForgottenAfter;
        if ((ours && !stays) || (!ours && forgotten)) {
          ::unlinkat(state_fd, entry->d_name, 0);
          dropped = true;
        }
      }
      ::close(fd);
    }
    if (dropped) ::fsync(state_fd);
    ::closedir(dir);
  }
  // A journal of its own for this run, held locked while it lives; its
  // name says which folder it was for, to whoever looks.
  for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
    path_ = state + "/" + std::to_string(folder.st_dev) + "-" + std::to_string(folder.st_ino) +
            RandomTemporaryName();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // The journal's own name durable before any name in it is used.
  int state_fd = ::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state_fd >= 0) {
    ::fsync(state_fd);
    ::close(state_fd);
  }
}

bool LeftoverJournal::Append(const std::string& lines) {
  // Durable before what it names can exist: a power cut at any moment
  // after leaves nothing the journal does not name.
  if (fd_ >= 0 && (::write(fd_, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()) ||
                   ::fdatasync(fd_) != 0)) {
    ::close(fd_);
    fd_ = -1;
  }
  return fd_ >= 0;
}

std::string LeftoverJournal::TakeName() {
  if (ready_.empty()) {
    // One write and one flush for many names; blocks grow with the run, so
    // a run of one file records few and a large run flushes seldom.
    std::string lines;
    for (std::size_t i = 0; i < block_; ++i) {
      ready_.push_back(RandomTemporaryName());
      lines += ready_.back() + "\n";
    }
    Append(lines);
    if (block_ < kLargestBlock) block_ *= 2;
  }
  std::string name = std::move(ready_.back());
  ready_.pop_back();
  return name;
}

void LeftoverJournal::InPlace(const std::string& temp, const std::string& target, std::uint64_t inode) {
  Append("=" + temp + " " + Hex(target) + " " + std::to_string(inode) + "\n");
}

void LeftoverJournal::Close() {
  if (fd_ < 0) return;
  if (!keep_) ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace plat::detail
