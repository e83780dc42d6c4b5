#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/content_hash.h"
#include "platform/linux/session_parts.h"
#include "platform/seam.h"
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
  const std::string& prefix;
  int folder_fd;
  const struct stat& folder;
  std::set<std::string> candidates;

  bool Has(const std::string& name) const {
    struct stat st;
    return candidates.count(name) > 0 && ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_dev == folder.st_dev;
  }
  // The folder a section was recorded for is this one, whatever its names.
  bool Is(const std::string& path) const {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_dev == folder.st_dev &&
           st.st_ino == folder.st_ino;
  }
};

// Whether the folder `path` opens and holds none of `names`.
bool HoldsNoneOf(const std::string& path, const std::vector<std::string>& names) {
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool none = true;
  for (const std::string& name : names)
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
      none = false;
      break;
    }
  ::close(fd);
  return none;
}

// Copies the complete temporary `temp` over `target` again, from the start:
// the copy a killed run began. Not when the target holds exactly the bytes
// it held before that copy (`was`, when the journal says): the copy never
// wrote, or the user has put the old content back (`cp x.bak x` keeps the
// file), and either way it is a whole file to keep.
bool FinishInPlace(int folder_fd, const std::string& temp, const std::string& target,
                   const std::optional<CopyTarget>& was) {
  int source = ::openat(folder_fd, temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int fd = ::openat(folder_fd, target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  bool done = source >= 0 && fd >= 0;
  struct stat st, now;
  done = done && ::fstat(source, &st) == 0 && ::fstat(fd, &now) == 0;
  std::uint64_t hash = 0;
  if (done && was && static_cast<std::uint64_t>(now.st_size) == was->size && HashOf(fd, hash) &&
      hash == was->hash) {
    ::close(source);
    ::close(fd);
    return true;
  }
  std::string block(1 << 16, '\0');
  for (off_t at = 0; done;) {
    ssize_t got = ::pread(source, block.data(), block.size(), at);
    if (got <= 0) {
      done = got == 0;
      break;
    }
    for (ssize_t put = 0; done && put < got;) {
      std::ptrdiff_t n = seam::calls.write(fd, block.data() + put, static_cast<std::size_t>(got - put));
      done = n > 0;
      put += n > 0 ? n : 0;
    }
    at += got;
  }
  done = done && !seam::calls.truncate(fd, static_cast<std::uint64_t>(st.st_size)) &&
         !seam::calls.flush_handle(fd);
  if (source >= 0) ::close(source);
  if (fd >= 0) ::close(fd);
  return done;
}

std::string ReadFrom(int fd) {
  std::string text;
  File reader(static_cast<intptr_t>(::dup(fd)));
  ::lseek(fd, 0, SEEK_SET);
  ReadAll(reader, text);
  return text;
}

// A journal as written: sections of names ("@n hex(path)", then names),
// sections settled ("-n"), in-place copies begun ("=temp hex(target)
// inode size hash", the last two added later). Names before any section
// (an older form) make one section of their own, with no path.
struct Parsed {
  struct Section {
    std::string path;
    std::vector<std::string> names;
    bool done = false;
  };
  struct Copy {
    std::string temp, target;
    std::uint64_t inode;
    std::optional<CopyTarget> was;  // not in an older form
  };
  std::map<std::string, Section> sections;
  std::vector<Copy> copies;
};

constexpr char kNoSection[] = "";

Parsed Parse(const std::string& text) {
  Parsed parsed;
  std::string current = kNoSection;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // a record cut short by the kill
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (line[0] == '@') {
      std::size_t space = line.find(' ');
      current = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
      if (current.empty()) continue;
      Parsed::Section& section = parsed.sections[current];
      if (space != std::string::npos) section.path = Unhex(line.substr(space + 1));
    } else if (line[0] == '-') {
      parsed.sections[line.substr(1)].done = true;
    } else if (line[0] == '=') {
      std::vector<std::string> fields;
      for (std::size_t from = 1, space; from <= line.size(); from = space + 1) {
        space = line.find(' ', from);
        if (space == std::string::npos) space = line.size();
        fields.push_back(line.substr(from, space - from));
      }
      if (fields.size() != 3 && fields.size() != 5) continue;
      Parsed::Copy copy{fields[0], Unhex(fields[1]), std::strtoull(fields[2].c_str(), nullptr, 10), {}};
      if (fields.size() == 5)
        copy.was = CopyTarget{copy.inode, std::strtoull(fields[3].c_str(), nullptr, 10),
                              std::strtoull(fields[4].c_str(), nullptr, 16)};
      parsed.copies.push_back(std::move(copy));
    } else {
      parsed.sections[current].names.push_back(std::move(line));
    }
  }
  return parsed;
}

// Deals with what the journal `fd` names in the folder: an in-place copy
// cut short is finished first, then every leftover goes, and each section
// that was the folder's is marked settled. Whether nothing in the journal
// remains to be settled anywhere, and whether it named anything here;
// `recorded` gets every name it holds.
bool CleanWith(const Leftovers& left, int fd, bool& named, std::set<std::string>& recorded) {
  const int folder_fd = left.folder_fd;
  Parsed parsed = Parse(ReadFrom(fd));
  for (const Parsed::Copy& copy : parsed.copies) recorded.insert(copy.temp);
  for (const auto& [id, section] : parsed.sections)
    recorded.insert(section.names.begin(), section.names.end());
  std::set<std::string> unfinished;
  named = false;
  for (const Parsed::Copy& copy : parsed.copies) {
    // The temporary was complete and durable when its copy over the
    // target began.
    struct stat st;
    if (!left.Has(copy.temp) || copy.target.empty() || copy.target.find('/') != std::string::npos ||
        ::fstatat(folder_fd, copy.target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_ino) != copy.inode)
      continue;
    named = true;
    if (!FinishInPlace(folder_fd, copy.temp, copy.target, copy.was)) unfinished.insert(copy.temp);
  }
  // Every name a killed run recorded that is a regular file of the folder
  // now is one it made: the temporary file of a new content, an old file
  // kept for its blocks, a backup's second name not yet given its name.
  bool removed = false, settled = true;
  std::string lines;
  for (auto& [id, section] : parsed.sections) {
    if (section.done) continue;
    bool here = false, stays = false;
    for (const std::string& name : section.names) {
      if (!left.Has(name)) continue;
      here = true;
      if (unfinished.count(name) == 0 && !seam::calls.unlink(left.prefix + name))
        removed = true;
      else
        stays = true;
    }
    named = named || here;
    // Another folder of the killed run, finished before the kill: a folder
    // with no name of temporary form is never looked for journals, so its
    // section is settled here, once that folder is seen to hold none of its
    // names. One that cannot be opened now (a stick unplugged) stays.
    if (!here && !left.Is(section.path) && HoldsNoneOf(section.path, section.names)) {
      section.done = true;
      if (id != kNoSection) lines += "-" + id + "\n";
    }
    if ((here || left.Is(section.path)) && !stays) {
      section.done = true;
      if (id != kNoSection) lines += "-" + id + "\n";
    }
    settled = settled && section.done;
  }
  if (removed) (void)seam::calls.flush_folder_handle(folder_fd);
  if (!lines.empty() && ::lseek(fd, 0, SEEK_END) >= 0)
    (void)seam::calls.write(fd, lines.data(), lines.size());
  return settled && unfinished.empty();
}

}  // namespace

bool HashOf(int fd, std::uint64_t& hash) {
  hash = kContentHashStart;
  std::string block(1 << 16, '\0');
  for (off_t at = 0;;) {
    ssize_t got = ::pread(fd, block.data(), block.size(), at);
    if (got < 0) return false;
    if (got == 0) return true;
    hash = ContentHash(hash, block.data(), static_cast<std::size_t>(got));
    at += got;
  }
}

RunJournal::~RunJournal() {
  if (fd_ < 0) return;
  if (!keep_) (void)seam::calls.unlink(path_);
  ::close(fd_);
}

void RunJournal::Clean(const std::string& prefix, int folder_fd, const struct stat& folder) {
  // Usually no name of temporary form is there, and then no journal needs
  // reading at all.
  const Leftovers left{prefix, folder_fd, folder, Candidates(folder_fd)};
  if (left.candidates.empty()) return;
  // One clean-up at a time in the process: a journal another worker of
  // this run holds locked while it cleans its own folder would look like a
  // live run's, and be passed over here.
  static std::mutex cleaning;
  // The journals of killed runs this process has read, by file name, with
  // the names each records. A killed run's journal gains no names, so once
  // read it is opened again only for a folder holding one of them: journals
  // of folders that are gone (or on a stick not plugged in) pile up for
  // months, and reading each for every folder of a tree made the clean-up
  // grow with their number times the folders.
  static std::map<std::string, std::set<std::string>> read;
  std::lock_guard<std::mutex> one(cleaning);
  const std::string state = StateFolder();
  DIR* dir = state.empty() ? nullptr : ::opendir(state.c_str());
  if (!dir) return;
  // Every journal no live run holds (a live run keeps its own locked) is
  // one a killed run left.
  const int state_fd = ::dirfd(dir);
  bool dropped = false;
  while (struct dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (const auto known = read.find(entry->d_name);
        known != read.end() &&
        std::none_of(left.candidates.begin(), left.candidates.end(),
                     [&](const std::string& name) { return known->second.count(name); }))
      continue;
    int fd = ::openat(state_fd, entry->d_name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat own;
    if (fd < 0) continue;
    if (::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && own.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      bool named = false;
      std::set<std::string> recorded;
      const bool settled = CleanWith(left, fd, named, recorded);
      const bool forgotten = std::time(nullptr) - own.st_mtime > kForgottenAfter;
      // Settled: every folder it named is cleaned or holds none of its
      // names, here or elsewhere.
      if ((settled || (!named && forgotten)) && !seam::calls.unlink(state + "/" + entry->d_name)) {
        dropped = true;
        read.erase(entry->d_name);
      } else {
        read[entry->d_name] = std::move(recorded);
      }
    }
    ::close(fd);
  }
  if (dropped) (void)seam::calls.flush_folder_handle(state_fd);
  ::closedir(dir);
}

bool RunJournal::Start() {
  if (fd_ >= 0 || failed_) return fd_ >= 0;
  failed_ = true;
  const std::string state = StateFolder();
  if (state.empty()) return false;
  for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {
    path_ = state + "/run" + RandomTemporaryName();
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (fd_ < 0) return false;
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    (void)seam::calls.unlink(path_);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  // The journal's own name durable before any name in it is used.
  int state_fd = ::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool durable = state_fd >= 0 && !seam::calls.flush_folder_handle(state_fd);
  if (state_fd >= 0) ::close(state_fd);
  if (!durable) {
    (void)seam::calls.unlink(path_);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  failed_ = false;
  return true;
}

bool RunJournal::Append(const std::string& lines, bool flush) {
  // Durable before what it names can exist: a power cut at any moment
  // after leaves nothing the journal does not name.
  if (fd_ >= 0 &&
      (seam::calls.write(fd_, lines.data(), lines.size()) != static_cast<std::ptrdiff_t>(lines.size()) ||
       (flush && seam::calls.flush_handle(fd_)))) {
    // What was written may be named in a later run's clean-up: the file
    // stays, but no name is taken from it any more.
    keep_ = true;
    ::close(fd_);
    fd_ = -1;
    failed_ = true;
  }
  return fd_ >= 0;
}

bool RunJournal::Record(std::vector<Request>& requests) {
  if (!Start()) return false;
  std::string lines;
  std::vector<std::vector<std::string>> made(requests.size());
  for (std::size_t r = 0; r < requests.size(); ++r) {
    requests[r].section = ++sections_;
    lines += "@" + std::to_string(sections_) + " " + Hex(*requests[r].path) + "\n";
    for (std::size_t i = 0; i < requests[r].count; ++i) {
      made[r].push_back(RandomTemporaryName());
      lines += made[r].back() + "\n";
    }
  }
  if (!Append(lines, true)) return false;
  for (std::size_t r = 0; r < requests.size(); ++r)
    requests[r].names->insert(requests[r].names->end(), made[r].begin(), made[r].end());
  return true;
}

void RunJournal::Done(std::size_t section) { Append("-" + std::to_string(section) + "\n", false); }

RunJournal::Recorded RunJournal::InPlace(const std::string& temp, const std::string& target,
                                         const CopyTarget& was) {
  if (fd_ < 0) return Recorded::NoJournal;
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(was.hash));
  const std::string line = "=" + temp + " " + Hex(target) + " " + std::to_string(was.inode) + " " +
                           std::to_string(was.size) + " " + hash + "\n";
  return Append(line, true) ? Recorded::Made : Recorded::Failed;
}

void LeftoverJournal::Open(RunJournal* run, const std::string& path, std::vector<std::string> ready,
                           std::size_t section, bool recorded) {
  run_ = run;
  path_ = path;
  ready_ = std::move(ready);
  if (recorded) sections_.push_back(section);
}

std::string LeftoverJournal::TakeName() {
  if (ready_.empty() && run_) {
    // One write and one flush for many names; sections grow with the
    // folder, so a folder of one file records few and a large one flushes
    // seldom.
    std::vector<RunJournal::Request> request{{&path_, block_, &ready_}};
    if (run_->Record(request)) sections_.push_back(request[0].section);
    if (block_ < kLargestBlock) block_ *= 2;
  }
  // Without a journal the name is still random; a leftover of it is then
  // never removed.
  if (ready_.empty()) return RandomTemporaryName();
  std::string name = std::move(ready_.back());
  ready_.pop_back();
  return name;
}

void LeftoverJournal::Close() {
  if (run_ && !keep_)
    for (std::size_t section : sections_) run_->Done(section);
  sections_.clear();
  ready_.clear();
  run_ = nullptr;
}

}  // namespace plat::detail
