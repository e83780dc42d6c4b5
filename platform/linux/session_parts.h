// The parts a Linux replace session is made of: the folders it works in
// (each opened once, locked against a second run, with its journal of
// leftovers), and the carrying over of a file's owner, mode and
// attributes onto its new content.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace plat::detail {

// Names of temporary form this program makes, kept outside the folders
// (in the user's private state folder) so that a later run can prove a
// leftover of a killed run is its own before removing it: each name is
// random and durably recorded before it is first made, and nobody else
// knows it, so a file of that name in a folder is this program's; a name
// that only looks alike stays.
//
// One file per session, however many folders it works in: creating,
// flushing and removing a file per folder cost more than the work in a
// small folder. Names are recorded in sections, one or more per folder,
// each a block of names written and flushed at once; several folders'
// first sections can be recorded with one flush. A folder whose names are
// all settled gets a line saying so, so the file of a killed run can go
// once every folder it names has been cleaned.
//
// A journal is found again by what it names, not by the folder's device
// and inode numbers, which FAT and exFAT, replugged sticks and remounted
// volumes do not keep: every journal no live run holds is read, and the
// sections that name a file of the folder are the folder's own.
// A hash of the bytes of `fd` from its start (FNV-1a, the same in every
// build): what tells a later run that a file whose in-place copy was cut
// short holds its old bytes again, so the copy is not finished over them.
bool HashOf(int fd, std::uint64_t& hash);

// The file an in-place copy starts over: its inode, and its length and
// hash (HashOf) before the copy's first byte.
struct CopyTarget {
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

class RunJournal {
 public:
  RunJournal() = default;
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;
  // Removes the file unless a name in it must stay for a later run.
  ~RunJournal();

  // Deals with what killed runs left in the folder `folder_fd` (locked by
  // the caller, and spelled `prefix`): an in-place rewrite cut short is
  // finished from its complete new content, then every leftover is
  // removed. Without a private state folder nothing is removed.
  void Clean(const std::string& prefix, int folder_fd, const struct stat& folder);
  // Records, with one write and one flush, a section of `count` fresh
  // names for each folder given (its path as the session spells it); the
  // names of each are added to its `names`. Which sections they are, or
  // nothing when there is no journal (no state folder, or it failed).
  struct Request {
    const std::string* path;
    std::size_t count;
    std::vector<std::string>* names;
    std::size_t section = 0;
  };
  bool Record(std::vector<Request>& requests);
  // Section `section` leaves nothing behind: written, not flushed (a lost
  // line only keeps a killed run's file longer).
  void Done(std::size_t section);
  // Records, durably, that the complete temporary `temp` of a folder is
  // about to be copied over its file `target` (as `was` describes it): a
  // run killed in the middle leaves that file mixed, and the next run
  // finishes the copy rather than removing the only complete new content;
  // not over a file that holds its old bytes again (the user restored it).
  // Whether the record is durable, could not be made so, or there is no
  // journal to make it in (then a killed copy is never finished).
  enum class Recorded { Made, Failed, NoJournal };
  Recorded InPlace(const std::string& temp, const std::string& target, const CopyTarget& was);
  // A name this program made could not be removed: the file stays.
  void Keep() { keep_ = true; }

 private:
  bool Start();
  bool Append(const std::string& lines, bool flush);

  int fd_ = -1;
  bool failed_ = false;
  std::string path_;
  bool keep_ = false;
  std::size_t sections_ = 0;
};

// A folder's part of its session's journal.
class LeftoverJournal {
 public:
  LeftoverJournal() = default;
  LeftoverJournal(const LeftoverJournal&) = delete;
  LeftoverJournal& operator=(const LeftoverJournal&) = delete;
  ~LeftoverJournal() { Close(); }

  // The folder `path` (locked by the caller) takes its names from `run`;
  // `ready` are names already recorded for it, in `section`.
  void Open(RunJournal* run, const std::string& path, std::vector<std::string> ready = {},
            std::size_t section = 0, bool recorded = false);
  // A fresh random name of temporary form, already durably recorded.
  std::string TakeName();
  RunJournal::Recorded InPlace(const std::string& temp, const std::string& target, const CopyTarget& was) {
    return run_ ? run_->InPlace(temp, target, was) : RunJournal::Recorded::NoJournal;
  }
  // A name made here could not be removed: the folder's sections stay open
  // and the file stays, for a later run.
  void Keep() {
    keep_ = true;
    if (run_) run_->Keep();
  }
  // The folder's names are settled, unless one must stay.
  void Close();

 private:
  RunJournal* run_ = nullptr;
  std::string path_;
  bool keep_ = false;
  std::size_t block_ = 256;  // names of the next section
  std::vector<std::size_t> sections_;
  std::vector<std::string> ready_;  // recorded, not yet used
};

// One folder of a session: opened once, locked so no second run works in
// it meanwhile, and what its file system can do.
struct Folder {
  std::string prefix;  // joined before a bare name: "dir/", or "" for "."
  int fd = -1;
  dev_t device = 0;
  ino_t inode = 0;
  bool links = true;            // second names (FAT and exFAT have none)
  bool names_by_fsync = false;  // an fsync of the folder makes its names durable
  bool own_group = false;       // new files take the folder's group (set-group-ID)
  bool links_proven = false;    // a second name has been made here
  bool list_scanned = false;    // a lookup reads the whole list (FAT, exFAT)
  bool exchanges = true;        // two names swap their files in one step
  std::optional<bool> default_list;
  bool touched = false;  // names changed since the last flush
  LeftoverJournal journal;
  // Old files a commit swapped out of their names here, each under a name
  // of the journal: retired until the commit's names are durable (a power
  // cut must never find a name still on an old file whose blocks hold
  // another file's bytes), then spares for one batch, whose blocks the
  // next new files of this folder write over instead of freeing them.
  std::vector<std::string> retired, spares;
  // Why a name made here could not be removed: the session has not
  // finished while it stays, and says so at its end.
  SystemError left;
  void Keep(SystemError why) {
    journal.Keep();
    if (!left) left = why;
  }

  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  std::string NameOf(const std::string& path) const { return path.substr(prefix.size()); }
  // Makes the folder's changed names durable.
  SystemError FlushNames();
};

// The folders of a session, each known by its identity (device and
// inode), never by its spelling: "." and its absolute path, or a folder a
// link leads into, are one folder, opened and locked once. Every spelling
// met is remembered as a way into the one handle.
class Folders {
 public:
  // How a session waits for a folder another run holds: `busy` is called
  // once before waiting (it may raise to refuse instead), and `give_up` is
  // asked while waiting; when it says so, the folder is not taken (EINTR).
  void WaitWith(std::function<void()> busy, std::function<bool()> give_up) {
    busy_ = std::move(busy);
    give_up_ = std::move(give_up);
  }
  // The folder holding `path`, opened and locked on first use.
  Folder* Of(const std::string& path, SystemError& error);
  // The folder `prefix` (absolute, without links) opened as `fd`, which
  // this takes over: the one the session already holds when it is the
  // same folder, else a new one, locked.
  Folder* Adopt(const std::string& prefix, int fd, SystemError& error);
  // Flushes every folder whose names changed; the first error.
  SystemError FlushTouched();
  std::vector<Folder*> All();
  void Clear() {
    by_prefix_.clear();
    folders_.clear();
  }
  // Folders the session is about to work in (each spelled as it will be
  // asked for, with about how many names it needs): their names are
  // recorded now, with one flush for all.
  void Expect(const std::vector<std::pair<std::string, std::size_t>>& folders);

 private:
  struct Expected {
    std::vector<std::string> names;
    std::size_t section = 0;
  };
  // Before the folders: each of them settles its names in it as it goes.
  RunJournal journal_;
  std::map<std::string, Expected> expected_;
  std::map<std::string, Folder*> by_prefix_;
  std::vector<std::unique_ptr<Folder>> folders_;
  std::function<void()> busy_;
  std::function<bool()> give_up_;
};

// What a stat result says of a file, as File::Facts gives it.
FileFacts FactsOf(const struct stat& st);

// The new file `fd` (as `own` describes it) takes `model`'s owner, group, permissions, access list
// and extended attributes. Where the owner cannot be given, the group is
// still; where neither can be, the group's and others' permission bits are
// cleared, so the new file is never more exposed than the model. The
// attributes are read from `model_fd` when it is open, else from
// `model_path` if it is still the model's file. A file
// system without owners, modes or attributes refuses nothing the model did
// not have.
SystemError CarryMetadata(int fd, const struct stat& own, const struct stat& model,
                          const std::string& model_path, int model_fd, bool inherited_list);

// Whether the folder hands a default access list to every new file.
bool HasDefaultAccessList(int folder_fd);

// The permissions a new file gets where there is no model: 0666 less the
// process's file-creation mask, read without changing it.
mode_t NewFileMode();

}  // namespace plat::detail
