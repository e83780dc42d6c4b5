// The names of temporary form one session makes in one folder, kept in
// the user's own local application data folder so that a later run can
// prove a leftover of a killed run is this program's before removing it:
// each name is random and durably recorded before it is first made, and
// nobody else knows it, so a file of that name in the folder is ours; a
// name that only looks alike stays.
//
// Each session writes a journal file of its own and holds it open without
// sharing while it lives: a journal that can be opened is one whose
// session has ended, however it ended. Journals are keyed by the folder's
// volume serial number and its path on that volume, which survive a
// replug (FAT file indexes change at every mount).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace plat::detail {

// A hash of the bytes of the open file `file` from its start (FNV-1a, the
// same in every build): what tells a later run that a file whose in-place
// copy was cut short holds its old bytes again, so the copy is not
// finished over them. Leaves the file's position at its end.
bool HashOf(HANDLE file, std::uint64_t& hash);

// The file an in-place copy starts over: what it is (volume serial number
// and file index), and, where it could be read, its length and hash
// (HashOf) before the copy's first byte.
struct CopyTarget {
  FileId id;
  bool known = false;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

class LeftoverJournal {
 public:
  LeftoverJournal() = default;
  LeftoverJournal(const LeftoverJournal&) = delete;
  LeftoverJournal& operator=(const LeftoverJournal&) = delete;
  ~LeftoverJournal() { (void)Close(); }

  // Ties the journal to the folder `folder` (as paths inside it begin:
  // "C:\dir\"), open as `handle`. No journal file is made until a name is
  // taken. False when the folder has no private place for a journal; names
  // are then still random, only not provable later.
  bool Open(const std::string& folder, HANDLE handle);
  // Removes from the folder what sessions that ended without finishing
  // left there, and their journals: an in-place copy cut short is
  // finished first from its complete temporary. The caller holds the
  // folder's lock. The first failure when something stays (a leftover, a
  // copy still unfinished, a journal): the folder is then not the run's
  // to write in.
  SystemError Sweep();

  // A fresh random name of temporary form, recorded durably before it is
  // returned (a block of names per write and flush).
  std::string TakeName();
  // Records, durably, that the old file `target` (a bare name) is about to
  // be moved to `aside`: if the session dies before the new file takes
  // the name, a later sweep moves the old file back rather than remove it.
  SystemError RecordAside(const std::string& aside, const std::string& target);
  // Records, durably, that the complete temporary `temp` (a bare name) is
  // about to be copied over the folder's file `target` (a bare name, as
  // `was` describes it): a run killed in the middle leaves that file
  // mixed, and the next run finishes the copy rather than removing the
  // only complete new content; not over a file that holds its old bytes
  // again (the user restored it). `made` says whether the record is
  // durable; false without an error when there is no journal to make it
  // in (then a killed copy is never finished).
  SystemError RecordInPlace(const std::string& temp, const std::string& target, const CopyTarget& was,
                            bool& made);
  // A name this session made could not be removed: the journal stays for
  // a later run. `why`, when the run has not been told otherwise, is what
  // Close reports: a run that leaves a name behind has not finished.
  void Keep(SystemError why = {}) {
    keep_ = true;
    if (!left_) left_ = why;
  }
  // Removes the journal unless it must stay. The first error Keep was
  // given, else that of the journal's own removal.
  SystemError Close();

  // Names recorded per write and flush: as many as a batch holds files, so
  // a batch costs about one flush of its journal.
  static constexpr std::size_t kBlock = 4096;

 private:
  SystemError Append(const std::string& lines);

  std::string folder_;   // "C:\dir\"
  std::wstring prefix_;  // the journal files' path up to the session's part
  std::string where_;    // the folder's path on its volume: the first line
  std::wstring path_;    // this session's journal
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool failed_ = false;  // the journal could not be written: names only
  bool keep_ = false;
  SystemError left_;                // why a name was left behind, unreported elsewhere
  std::vector<std::string> ready_;  // recorded, not yet used
};

}  // namespace plat::detail
