// Replacing files so that a crash or a power cut at any moment leaves each
// one with exactly its old or its new bytes. One object owns every step:
// new content goes to private temporary files beside the targets; a commit
// makes a whole batch of them durable first, then puts each in its target's
// place in the order they were prepared (a backup by a second name takes
// its name just before its file), then makes the new names durable.
// What was never committed is removed when the session ends, and the
// targets keep their old bytes. Flushing per batch rather than per file
// keeps the cost near one flush per batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace plat {

class ReplaceSession {
 public:
  ReplaceSession();
  // Removes what was never committed and what the session kept; reports
  // nothing. A run that reports done calls Close first.
  ~ReplaceSession();
  ReplaceSession(const ReplaceSession&) = delete;
  ReplaceSession& operator=(const ReplaceSession&) = delete;

  // What the other hard links of a target see once it is replaced.
  enum class OtherNames {
    SeeNewContent,   // the file is rewritten through them, in place
    KeepOldContent,  // only this name takes the new file (a backup copy)
  };

  // Takes the folder `folder` for the run before any of its files is read:
  // waits for another run working in it to end, and removes what a killed
  // run left there (removing a second name changes its file's facts, which
  // must not happen between reading a file and replacing it).
  // `busy` is called when another run holds a folder the session needs,
  // before waiting for it; it may raise to refuse instead. `give_up` is
  // asked while waiting: when it says so, the folder is not taken (EINTR).
  // Both serve every folder the session takes later too.
  SystemError OpenFolder(const std::string& folder, std::function<void()> busy = {},
                         std::function<bool()> give_up = {});
  // Folders the session is about to open, each with about how many names
  // of its own it will need: whatever they need recorded before they are
  // worked in is recorded now, at once, not folder by folder.
  void ExpectFolders(const std::vector<std::pair<std::string, std::size_t>>& folders);

  // Where the file `read`, reached by `path` through a symbolic link, is
  // for the rest of the run: spelled as a folder the session already holds
  // when its folder is that one (whatever the link's spelling), so one file
  // has one name; otherwise in the folder the system says it is in, taken
  // for the run by a walk that follows no link. Empty when that walk fails
  // or the folder it reaches no longer holds the file read: someone put a
  // link in the way, and nothing there is touched.
  std::string WhereIs(const File& read, const std::string& path);

  // How the old bytes of a file are kept as its backup.
  enum class BackupKind {
    SecondName,  // the old file itself, under the backup's name
    Copy,        // a copy, prepared by the caller before the file
  };

  // One file's new content, from its planning until it joins the batch:
  // its target, the file read to make it and what is expected of that file
  // at the swap, the model its owner and attributes come from, a backup
  // staged by a second name, and its temporary file. Nothing of it depends
  // on another plan or on the order of calls made for others. Moved, never
  // copied; a plan dropped before it is added takes back all it made, so
  // its target and an older backup stay as they were. It must not outlive
  // its session.
  class Plan {
   public:
    Plan();
    Plan(Plan&&) noexcept;
    Plan& operator=(Plan&&) noexcept;
    ~Plan();
    struct Impl;

   private:
    friend class ReplaceSession;
    std::unique_ptr<Impl> impl_;
  };

  // The plan of `target`'s new content (a final path: links already
  // resolved). `model` is where its permissions, owner, access list and
  // extended attributes come from (empty: a new file's usual ones); when
  // `read` is given it is that file, open for reading until the plan is
  // added: the file read, never one found under its name later. With
  // `read_as`, the commit replaces `target` only while it is still the file
  // read, as `read_as` describes it: one another program wrote or put in
  // its place meanwhile keeps that program's bytes, and the commit fails on
  // it (CommitResult::changed). `target_taken`, for a target not read (a
  // backup's copy): whether the caller has just found anything under its
  // name, so it is not looked up again.
  Plan PlanFile(const std::string& target, OtherNames others, const std::string& model,
                const File* read = nullptr, const FileFacts* read_as = nullptr,
                std::optional<bool> target_taken = std::nullopt);

  // Readies the plan's backup `backup` by a second name of the old file:
  // made now under a temporary name and given the backup's name only when
  // the batch commits, so a failed rewrite or commit leaves an older backup
  // as it was. Copy when that cannot be: the file has other hard links, or
  // its file system makes no links (FAT, exFAT). An error: the second name
  // failed otherwise. `backup_taken` false: the caller has just found
  // nothing under the backup's name, not even a link, and it is not looked
  // up again.
  BackupKind StageBackup(Plan& plan, const std::string& backup, SystemError& error, bool backup_taken = true);

  // Makes the plan's temporary file of short random name beside its
  // target, private from its creation and given the model's permissions,
  // owner, access list and extended attributes before its first byte, so
  // its content is never more exposed than the file it comes from. An
  // attribute that cannot be carried over fails the call. The file to
  // write into lives as long as the plan. `id`, when given, receives what
  // will identify the new file.
  SystemError Create(Plan& plan, File*& content, FileId* id = nullptr);
  // How much of the content is written so far, so its write-back can start
  // while the rest is still being written. Optional.
  void Written(Plan& plan, std::uint64_t bytes);
  // The plan's content is complete (`size` bytes): it joins the batch, with
  // its staged backup. `backup` names the target's backup, if it has one: a
  // name of this program's, never one of the user's links, even when it is
  // a second name of the old file. `done`, when given, receives the new
  // file's facts as it is complete: what tells it, later in the run, from
  // another file given its number once it is gone. `in_place`, when given,
  // says whether the file will be rewritten through its other names (then
  // every one of them is this file) rather than replaced.
  SystemError Add(Plan plan, std::uint64_t size, const std::string& backup = std::string(),
                  FileFacts* done = nullptr, bool* in_place = nullptr);

  // Files finished and not yet committed.
  std::size_t Pending() const { return pending_files_; }
  // True when the batch should be committed before the next file.
  bool BatchFull() const { return pending_files_ >= batch_files_ || pending_bytes_ >= kBatchBytes; }

  struct CommitResult {
    SystemError error;
    // How many pending files are in place; on an error, the one at this
    // index failed and it and those after it were dropped untouched.
    std::size_t placed = 0;
    // The failure was flushing (the bytes would not be durable) rather than
    // putting the file in place.
    bool flushing = false;
    // The failure was giving the file's staged backup its name.
    bool backup = false;
    // Another program changed or replaced the file since it was read.
    bool changed = false;
    // Another program holds the file open and lets it be neither replaced
    // nor written (Windows).
    bool in_use = false;
  };
  // Makes every pending file durable, puts each in place in order, and
  // makes the names durable. A file with several hard links is rewritten in
  // place from its complete, durable copy, so every name sees the new bytes.
  CommitResult Commit();

  // Gives back to a disk that has filled up the room of the old files still
  // being removed behind the run: returns once they are gone. A removal
  // that failed is told by Close.
  void ReleaseOldFiles();
  // Ends the session's work: removes every old file it kept and makes the
  // folders' names durable, so nothing of the run is left behind once it
  // reports done. Pending files are dropped.
  SystemError Close();

  // Files to commit at most per batch, and bytes: enough that one flush
  // serves many small files (20,000 files of 4 KiB with backups: 2.50 s
  // with 1,024 per batch, 2.09 s with 4,096), few enough that a killed run
  // leaves little behind (the next run removes it).
  static constexpr std::size_t kBatchFiles = 4096;
  // Where every name lookup reads the folder's list from the start (FAT,
  // exFAT), each pending temporary makes every later lookup longer: 1,000
  // files on vfat took 10.5 s in batches of 128 against 27.7 s in batches
  // of 4,096 (with backups 67.7 s against 102.1 s).
  static constexpr std::size_t kBatchFilesListScanned = 128;
  static constexpr std::uint64_t kBatchBytes = 64ull << 20;
  // Files per batch of the sessions made from now on, kBatchFiles unless a
  // test sets fewer to see several batches over a few files.
  static std::size_t& BatchFiles() {
    static std::size_t files = kBatchFiles;
    return files;
  }

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::size_t pending_files_ = 0;
  std::uint64_t pending_bytes_ = 0;
  std::size_t batch_files_ = BatchFiles();
};

}  // namespace plat
