// The parts a Linux replace session is made of: the folders it works in
// (each opened once, locked against a second run, with its journal of
// leftovers), the old files it keeps for their blocks, and the carrying
// over of a file's owner, mode and attributes onto its new content.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace plat::detail {

// Names of temporary form this program made in one folder, each with the
// file it was on, kept outside the folder (in the user's state folder) so
// that a later run can prove a leftover of a killed run is its own before
// removing it: a name that looks alike but is another file stays.
class LeftoverJournal {
 public:
  LeftoverJournal() = default;
  LeftoverJournal(const LeftoverJournal&) = delete;
  LeftoverJournal& operator=(const LeftoverJournal&) = delete;
  ~LeftoverJournal();

  // Opens the journal of the folder `folder_fd` (locked by the caller) and
  // removes what a killed run recorded there and left. Without a private
  // state folder there is no journal, and nothing is removed.
  void Open(int folder_fd, const struct stat& folder);
  // `name` (a name of the folder, random and of temporary form) is about
  // to be made: until Record says which file it holds, a later run takes a
  // regular file of that name as its own. Nobody else knows the name.
  void Intend(const std::string& name);
  // `name` now holds the file `inode`.
  void Record(const std::string& name, ino_t inode);
  // `name` is gone or no longer this program's.
  void Forget(const std::string& name);
  // Makes the journal durable (before the files it names are).
  void Flush();
  // Removes the journal once it names nothing.
  void Close();

 private:
  void Append(const std::string& line);
  int fd_ = -1;
  std::string path_;
  dev_t device_ = 0;
  bool other_device_ = false;
  std::map<std::string, ino_t> live_;  // 0: intended, not yet recorded
};

// One folder of a session: opened once, locked so no second run works in
// it meanwhile, and what its file system can do.
struct Folder {
  std::string prefix;  // joined before a bare name: "dir/", or "" for "."
  int fd = -1;
  dev_t device = 0;
  bool links = true;           // second names (FAT and exFAT have none)
  bool names_by_fsync = true;  // an fsync of the folder makes its names durable
  std::optional<bool> default_list;
  bool touched = false;  // names changed since the last flush
  LeftoverJournal journal;

  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  std::string NameOf(const std::string& path) const { return path.substr(prefix.size()); }
  // Makes the folder's changed names durable.
  SystemError FlushNames();
};

class Folders {
 public:
  // The folder holding `path`, opened and locked on first use.
  Folder* Of(const std::string& path, SystemError& error);
  // Flushes every folder whose names changed; the first error.
  SystemError FlushTouched();
  std::vector<Folder*> All();
  void Clear() { folders_.clear(); }

 private:
  std::map<std::string, std::unique_ptr<Folder>> folders_;
};

// Old files of a commit, kept under temporary names so their blocks serve
// the next batch's new files: freeing them is the dearest step of replacing
// a small file on a file system that trims freed blocks (ext4 mounted with
// discard). Retired until the commit's names are durable, then spares.
// Never before: a power cut must not find a name still on an old file whose
// blocks already hold another file's bytes.
class SparePool {
 public:
  struct Spare {
    std::string path;
    Folder* folder = nullptr;
  };
  void Retire(Spare spare) { retired_.push_back(std::move(spare)); }
  // The commit's names are durable (`durable`): retired files become spares,
  // up to one batch's worth; the rest, or all when not durable, go.
  void Settle(bool durable, std::size_t max_files, std::uint64_t max_bytes);
  // A spare of `folder` exactly as exposed as `model` (same owner, group
  // and permissions, no attributes) that nobody else has open; opened for
  // writing, or -1. Spares found unfit are removed.
  int Take(Folder* folder, const struct stat& model, std::string& path, off_t& size, FileId& id);
  bool Empty() const { return spares_.empty() && retired_.empty(); }
  // Removes every kept file.
  void Release();

 private:
  static void Remove(Spare& spare);
  std::vector<Spare> retired_;
  std::vector<Spare> spares_;
};

// The new file `fd` takes `model`'s owner, group, permissions, access list
// and extended attributes. Where the owner cannot be given, the group is
// still; where neither can be, the group's and others' permission bits are
// cleared, so the new file is never more exposed than the model. A file
// system without owners, modes or attributes refuses nothing the model did
// not have.
SystemError CarryMetadata(int fd, const struct stat& model, const std::string& model_path,
                          bool inherited_list);

// Whether the folder hands a default access list to every new file.
bool HasDefaultAccessList(int folder_fd);

// The permissions a new file gets where there is no model: 0666 less the
// process's file-creation mask, read without changing it.
mode_t NewFileMode();

}  // namespace plat::detail
