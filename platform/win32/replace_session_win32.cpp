#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/pending_files.h"
#include "platform/replace_session.h"
#include "platform/seam.h"
#include "platform/temporary_name.h"
#include "platform/win32/backoff.h"
#include "platform/win32/handle.h"
#include "platform/win32/leftovers.h"
#include "platform/win32/utf16.h"

namespace plat {

namespace {

SystemError Failure() { return LastSystemError(); }

std::optional<FileFacts> FactsOf(const std::wstring& path) {
  HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return File(reinterpret_cast<intptr_t>(handle)).Facts();
}

// The target's own names: a backup a killed run left as a second name of
// the file is this program's, not one of the user's links. That is the
// backup of the name the run was given and, for a file reached through a
// link, the target's own backup name too.
DWORD OwnLinks(const std::string& target, const std::string& backup) {
  std::optional<FileFacts> facts = FactsOf(WidenPath(target));
  if (!facts) return 1;
  DWORD links = facts->links;
  auto own = [&](const std::string& name) {
    if (links <= 1 || name.empty()) return;
    std::optional<FileFacts> other = FactsOf(WidenPath(name));
    if (other && other->id == facts->id) --links;
  };
  own(backup);
  if (target + ".bak" != backup) own(target + ".bak");
  return links;
}

// Copies the complete `source` over the open `target` from the start, and
// makes it durable. The room is reserved first, so a full disk fails
// before a byte of the old content is touched. `begun`: a byte of the old
// content may have been written over.
SystemError CopyOver(File& source, File& target, std::uint64_t new_size, std::uint64_t old_size,
                     bool& begun) {
  const intptr_t handle = target.NativeHandle();
  if (new_size > old_size) {
    if (SystemError reserved = seam::calls.truncate(handle, new_size)) {
      // Nothing was written; undo any growth the failed reservation left.
      if (SystemError undone = seam::calls.truncate(handle, old_size)) {
        begun = true;
        return undone;
      }
      return reserved;
    }
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle), start, nullptr, FILE_BEGIN) ||
      !SetFilePointerEx(reinterpret_cast<HANDLE>(source.NativeHandle()), start, nullptr, FILE_BEGIN))
    return Failure();
  std::string block(1 << 16, '\0');
  for (;;) {
    std::ptrdiff_t got = source.Read(block.data(), block.size());
    if (got < 0) return Failure();
    if (got == 0) break;
    begun = true;
    if (!WriteAll(target, block.data(), static_cast<std::size_t>(got))) {
      SystemError error = Failure();
      return error ? error : SystemError{ERROR_WRITE_FAULT};
    }
  }
  if (SystemError error = seam::calls.truncate(handle, new_size)) return error;
  return seam::calls.flush_handle(handle);
}

std::wstring FolderOf(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut + 1);
}

// The model's access list, for a new file to be given before its first
// byte: the temporary file is never readable by anyone the original keeps
// out. Its owner is not taken: Windows refuses an owner the caller may not
// assign, which would keep a user who may write another account's file
// from rewriting it.
struct SecurityCopy {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SecurityCopy() = default;
  SecurityCopy(const SecurityCopy&) = delete;
  SecurityCopy& operator=(const SecurityCopy&) = delete;
  ~SecurityCopy() {
    if (descriptor) LocalFree(descriptor);
  }
  SystemError Read(const std::string& model) {
    PACL dacl = nullptr;
    std::wstring wide = WidenPath(model);
    DWORD result = GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                         nullptr, &dacl, nullptr, &descriptor);
    return result == ERROR_SUCCESS ? SystemError{} : SystemError{static_cast<int>(result)};
  }
};

}  // namespace

// One file a session holds.
struct ReplaceSessionEntry {
  std::string temp;
  std::string target;
  File file;  // open while written
  ReplaceSession::OtherNames others = ReplaceSession::OtherNames::SeeNewContent;
  bool in_place = false;
  std::optional<FileFacts> read_as;  // the target as it was read
  // What the new file shows once it has the target's name: its model's,
  // and changed since the last backup.
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  detail::LeftoverJournal* journal = nullptr;  // where its name is recorded

  void Discard() {
    file.Close();
    // What cannot be removed now is the next run's to remove.
    if (temp.empty()) return;
    if (SystemError error = seam::calls.unlink(temp); error && journal) journal->Keep(error);
    temp.clear();
  }
};

// The mark of one run working in a folder: a mutex named after what the
// folder is (its volume's serial number and its file index), so every name
// of the folder meets the same one, and nothing is left in the folder. The
// system lets it go with the process, however it ends.
struct FolderLock {
  HANDLE mutex = nullptr;
  bool held = false;
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (held) ReleaseMutex(mutex);
    if (mutex) CloseHandle(mutex);
  }
};

namespace {

// Attributes a new file takes over from its model. Archive is set anew: the
// content changed since any backup program saw it.
constexpr DWORD kCarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// How a folder is opened by the text its paths begin with ("C:\dir\").
std::wstring FolderToOpen(const std::string& prefix) {
  std::string folder = prefix.empty() ? std::string(".") : prefix;
  if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') &&
      folder[folder.size() - 2] != ':')
    folder.pop_back();
  return WidenPath(folder);
}

std::string PrefixOf(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  return folder + "\\";
}

}  // namespace

struct ReplaceSession::State : PendingFiles<ReplaceSessionEntry> {
  using Entry = ReplaceSessionEntry;
  std::vector<std::unique_ptr<FolderLock>> locks;
  // One journal per folder the session makes files in, by the text its
  // paths begin with.
  std::map<std::string, std::unique_ptr<detail::LeftoverJournal>> journals;

  detail::LeftoverJournal& JournalOf(const std::string& prefix) {
    std::unique_ptr<detail::LeftoverJournal>& slot = journals[prefix];
    if (!slot) {
      slot = std::make_unique<detail::LeftoverJournal>();
      Handle folder(CreateFileW(FolderToOpen(prefix).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (folder.Valid()) slot->Open(prefix, folder.get());
    }
    return *slot;
  }
};

struct ReplaceSession::Plan::Impl {
  State::Entry entry;
  std::string model;

  ~Impl() { entry.Discard(); }
};

ReplaceSession::Plan::Plan() = default;
ReplaceSession::Plan::Plan(Plan&&) noexcept = default;
ReplaceSession::Plan& ReplaceSession::Plan::operator=(Plan&&) noexcept = default;
ReplaceSession::Plan::~Plan() = default;

ReplaceSession::ReplaceSession() : state_(std::make_unique<State>()) {}

// The files it holds go first, then the journals that name them.
ReplaceSession::~ReplaceSession() { state_->DropAll(); }

ReplaceSession::Plan ReplaceSession::PlanFile(const std::string& target, OtherNames others,
                                              const std::string& model, const File*, const FileFacts* read_as,
                                              std::optional<bool>) {
  Plan plan;
  plan.impl_ = std::make_unique<Plan::Impl>();
  plan.impl_->entry.target = target;
  plan.impl_->entry.others = others;
  plan.impl_->model = model;
  if (read_as) plan.impl_->entry.read_as = *read_as;
  return plan;
}

SystemError ReplaceSession::Create(Plan& plan, File*& content, FileId* id) {
  State::Entry& entry = plan.impl_->entry;
  const std::string& model = plan.impl_->model;
  const std::string& target = entry.target;
  if (!entry.temp.empty()) return SystemError{ERROR_INVALID_FUNCTION};
  SecurityCopy security;
  WIN32_FILE_ATTRIBUTE_DATA model_data{};
  if (!model.empty()) {
    if (!GetFileAttributesExW(WidenPath(model).c_str(), GetFileExInfoStandard, &model_data)) return Failure();
    // Wine keeps no access lists; a system without them reports so, and the
    // folder's inheritance is then all there is on either file.
    if (SystemError error = security.Read(model);
        error && error.code != ERROR_NOT_SUPPORTED && error.code != ERROR_CALL_NOT_IMPLEMENTED)
      return error;
  }
  entry.attributes = (model_data.dwFileAttributes & kCarriedAttributes) | FILE_ATTRIBUTE_ARCHIVE;
  const std::string folder = FolderPartOf(target);
  entry.journal = &state_->JournalOf(folder);
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    entry.temp = folder + entry.journal->TakeName();
    // Hidden and left out of the search index while it lives: nothing of
    // it shows in Explorer, and no indexer opens it meanwhile.
    // Shared with nobody: no one opens it before its access list is set.
    handle = CreateFileW(WidenPath(entry.temp).c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, 0, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      SystemError error = Failure();
      entry.temp.clear();
      return error;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    entry.temp.clear();
    return Failure();
  }
  entry.file = File(reinterpret_cast<intptr_t>(handle));
  // Where the access list is refused, the folder's inheritance is what the
  // file gets, as any new file there would, and the rewrite goes on.
  if (security.descriptor)
    seam::calls.set_access_list(reinterpret_cast<intptr_t>(handle), security.descriptor);
  // The file keeps the day it was made, as a replace in place would.
  if (!model.empty()) SetFileTime(handle, &model_data.ftCreationTime, nullptr, nullptr);
  if (id) {
    if (std::optional<FileFacts> facts = entry.file.Facts()) *id = facts->id;
  }
  content = &entry.file;
  return {};
}

// Windows has no cheap way to start a file's write-back early; the batch's
// flush writes it.
void ReplaceSession::Written(Plan&, std::uint64_t) {}

SystemError ReplaceSession::Add(Plan plan, std::uint64_t size, const std::string& backup, FileFacts* done,
                                bool* in_place) {
  State::Entry& entry = plan.impl_->entry;
  if (!entry.file.IsOpen()) return SystemError{ERROR_INVALID_FUNCTION};
  if (done) {
    std::optional<FileFacts> facts = entry.file.Facts();
    if (!facts) return Failure();
    *done = *facts;
  }
  // Closed until the commit: the replace needs the file free.
  if (!entry.file.Close()) return Failure();
  if (entry.others == OtherNames::SeeNewContent && OwnLinks(entry.target, backup) > 1) entry.in_place = true;
  if (in_place) *in_place = entry.in_place;
  pending_bytes_ += size;
  ++pending_files_;
  state_->pending.push_back(std::exchange(entry, State::Entry{}));
  return {};
}

// Backups are copies here: a copy is flushed like every new file, while a
// second name would leave the old file's durability to whatever wrote it.
ReplaceSession::BackupKind ReplaceSession::StageBackup(Plan&, const std::string&, SystemError& error, bool) {
  error = {};
  return BackupKind::Copy;
}

// An old file goes as its new one takes its name: nothing waits to be removed.
void ReplaceSession::ReleaseOldFiles() {}

// The journal here is written once per folder as it opens; nothing gains
// from knowing the folders ahead.
void ReplaceSession::ExpectFolders(const std::vector<std::pair<std::string, std::size_t>>&) {}

std::string ReplaceSession::WhereIs(const File& read, const std::string& path) {
  return FinalPath(read, path);
}

SystemError ReplaceSession::OpenFolder(const std::string& folder, std::function<void()> busy,
                                       std::function<bool()> give_up) {
  Handle handle(CreateFileW(WidenPath(folder.empty() ? std::string(".") : folder).c_str(),
                            FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle.Valid() || !GetFileInformationByHandle(handle.get(), &info)) return Failure();
  wchar_t key[64];
  swprintf(key, 64, L"zreplace-folder-%08lx-%08lx%08lx",
           static_cast<unsigned long>(info.dwVolumeSerialNumber),
           static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
  auto lock = std::make_unique<FolderLock>();
  // Global: an elevated run and a user's run in other sessions meet too.
  // Where the name cannot be had (another user made it first and keeps us
  // out), the run goes on unlocked rather than never.
  lock->mutex = CreateMutexW(nullptr, FALSE, (std::wstring(L"Global\\") + key).c_str());
  if (!lock->mutex) lock->mutex = CreateMutexW(nullptr, FALSE, (std::wstring(L"Local\\") + key).c_str());
  if (lock->mutex) {
    FolderLock* taken = lock.get();
    state_->locks.push_back(std::move(lock));
    DWORD got = WaitForSingleObject(taken->mutex, 0);
    if (got == WAIT_TIMEOUT) {
      if (busy) busy();
      // In steps, so a stop asked meanwhile (Ctrl+C, a closed console) is
      // answered while waiting.
      while ((got = WaitForSingleObject(taken->mutex, 50)) == WAIT_TIMEOUT) {
        if (give_up && give_up()) return SystemError{ERROR_OPERATION_ABORTED};
      }
    }
    // Abandoned: a run that held it ended without letting go; it is ours now.
    taken->held = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
  }
  // Before any file of the folder is read: what a killed run left goes.
  // What cannot go leaves the folder untaken: a copy still unfinished
  // would be read as the file's content, and a run that exits done must
  // have left nothing behind.
  return state_->JournalOf(PrefixOf(folder)).Sweep();
}

SystemError ReplaceSession::Close() {
  state_->DropAll();
  SystemError first;
  for (auto& [prefix, journal] : state_->journals) {
    if (SystemError error = journal->Close(); error && !first) first = error;
  }
  state_->journals.clear();
  pending_files_ = 0;
  pending_bytes_ = 0;
  return first;
}

namespace {

// Makes the batch's temporary files durable, waiting a moment for one that
// another program holds (a scanner opening each new file). How many of
// them, from the first, may be put in place.
std::size_t FlushPatiently(const std::vector<std::string>& temps, ReplaceSession::CommitResult& result) {
  std::size_t done = 0;
  for (Backoff backoff; done < temps.size();) {
    SystemError error = seam::calls.flush_file(temps[done]);
    if (!error) {
      ++done;
      continue;
    }
    if (Transient(error) && backoff.Wait()) continue;
    result.error = error;
    result.flushing = true;
    break;
  }
  return done;
}

// Removes what is no longer needed once the file is in place.
void Remove(ReplaceSessionEntry& entry, const std::string& path) {
  if (SystemError error = seam::calls.unlink(path); error && entry.journal) entry.journal->Keep(error);
}

// Copies the complete temporary over the existing file: one with other
// hard links that a replace would split off, or one another program holds
// open allowing writes but not its removal; whoever holds it keeps reading
// it and sees the new bytes. The name is opened once and must lead to the
// file read, as it was read: another program may have put another file
// under it, or written it, since the commit looked; that file keeps its
// bytes (`changed`). `strict`: its change time counts too; a file the
// commit has just tried to move aside and back may show a new one.
//
// Before the first byte, the journal durably records the copy, with the
// file's identity and a hash of its old bytes: a run killed in the middle
// leaves the file mixed, and the next run finishes the copy from the
// temporary the record names. A copy that fails once it has begun is made
// once more; failing again, the temporary stays for the next run too.
SystemError RewriteInPlace(ReplaceSessionEntry& entry, bool strict, bool& changed) {
  changed = false;
  File source = File::OpenRead(entry.temp);
  if (!source.IsOpen()) return Failure();
  const std::wstring target = WidenPath(entry.target);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // Read too, for the hash; a holder that shares writing but not reading
  // still gets its copy, recorded without one.
  bool readable = true;
  HANDLE opened = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) {
    readable = false;
    opened = CreateFileW(target.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  if (opened == INVALID_HANDLE_VALUE) return Failure();
  File destination(reinterpret_cast<intptr_t>(opened));
  const std::optional<FileFacts> old = destination.Facts();
  const std::optional<FileFacts> novo = source.Facts();
  if (!old || !novo) return Failure();
  auto same = [strict](const FileFacts& a, const FileFacts& b) {
    return strict ? SameVersion(a, b) : a.id == b.id && a.size == b.size && a.modified == b.modified;
  };
  if (old->kind != FileKind::Regular || (old->attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      (entry.read_as && !same(*old, *entry.read_as))) {
    changed = true;
    return SystemError{ERROR_FILE_INVALID};
  }
  detail::CopyTarget was{old->id};
  if (readable) {
    if (!detail::HashOf(opened, was.hash)) return Failure();
    was.known = true;
    was.size = old->size;
  }
  bool recorded = false;
  if (entry.journal) {
    const std::string folder = FolderPartOf(entry.target);
    // A copy the journal was to name and does not could not be finished
    // after a kill: it is not begun.
    if (SystemError error = entry.journal->RecordInPlace(entry.temp.substr(folder.size()),
                                                         entry.target.substr(folder.size()), was, recorded))
      return error;
  }
  // The name still leads to this file, unwritten meanwhile: the record
  // takes a flush, time enough for another program to act.
  std::optional<FileFacts> named = FactsOf(target);
  std::optional<FileFacts> still = destination.Facts();
  if (!named || !still || named->id != old->id || !SameVersion(*still, *old)) {
    changed = true;
    return SystemError{ERROR_FILE_INVALID};
  }
  bool begun = false;
  SystemError error = CopyOver(source, destination, novo->size, old->size, begun);
  if (error && begun) error = CopyOver(source, destination, novo->size, old->size, begun);
  if (!error && !destination.Close()) error = Failure();
  // Open, it could not be removed.
  source.Close();
  if (!error) {
    Remove(entry, entry.temp);
    entry.temp.clear();
  } else if (begun && recorded) {
    // The complete new content stays, named in the journal, for the next
    // run to finish the copy with.
    entry.temp.clear();
    entry.journal->Keep();
  }
  return error;
}

// Puts the complete, durable temporary file in its target's place; the old
// file's bytes keep a name of their own until the new file has the target's.
// Nothing holding the file: one replacing rename. Another program holding
// it while allowing its removal (a scanner, an indexer): Windows refuses to
// replace an open file but lets it be moved, so the old file is moved
// aside, recorded first so that a run killed meanwhile gives it its name
// back, and the new one takes the name. A file or temporary held otherwise
// is waited for a moment; a file still held that allows writing is then
// rewritten in place from the temporary, and one that does not is in use
// (`in_use`).
SystemError Place(ReplaceSessionEntry& entry, bool& in_use, bool& changed) {
  if (!SetFileAttributesW(WidenPath(entry.temp).c_str(), entry.attributes)) return Failure();
  const std::string folder = FolderPartOf(entry.target);
  const std::string name = entry.target.substr(folder.size());
  std::string aside;
  SystemError error;
  Backoff backoff;
  for (;;) {
    error = seam::calls.replace(entry.temp, entry.target);
    if (!error) return {};
    if (!Transient(error)) return error;
    if (aside.empty() && entry.journal) {
      std::string fresh = RandomTemporaryName();
      if (!entry.journal->RecordAside(fresh, name)) aside = folder + fresh;
    }
    if (!aside.empty()) {
      if (SystemError moved = seam::calls.rename(entry.target, aside)) {
        error = moved;
        if (!Transient(moved)) return moved;
      } else {
        SystemError placed = seam::calls.rename(entry.temp, entry.target);
        if (!placed) {
          Remove(entry, aside);
          return {};
        }
        // The old file goes back under its name; failing that, the new one
        // takes it: either leaves the file whole.
        SystemError back;
        while ((back = seam::calls.rename(aside, entry.target))) {
          if (!seam::calls.rename(entry.temp, entry.target)) {
            Remove(entry, aside);
            return {};
          }
          if (!backoff.Wait()) break;
        }
        if (back) {
          // Neither has the name: the old bytes stay aside, recorded with
          // it, for the next run to give back; the new ones stay too.
          entry.journal->Keep();
          entry.temp.clear();
          return placed;
        }
        error = placed;
        if (!Transient(placed)) return placed;
      }
    }
    if (!backoff.Wait()) break;
  }
  if (!IsInUse(error)) return error;
  // Still held without its removal allowed: where writing is allowed, the
  // file is rewritten in place, as a file with several names is.
  SystemError written = RewriteInPlace(entry, false, changed);
  in_use = IsInUse(written);
  return written;
}

}  // namespace

ReplaceSession::CommitResult ReplaceSession::Commit() {
  std::vector<State::Entry>& pending = state_->pending;
  CommitResult result;
  const std::size_t usable = FlushPatiently(state_->Temps(), result);
  std::set<std::wstring> folders;
  for (; result.placed < usable; ++result.placed) {
    State::Entry& entry = pending[result.placed];
    // Another program that wrote the file, or put another in its place,
    // since it was read keeps its bytes: they are not what was replaced.
    if (entry.read_as) {
      std::optional<FileFacts> now = FactsOf(WidenPath(entry.target));
      if (!now || !SameVersion(*now, *entry.read_as)) {
        result.error = SystemError{ERROR_FILE_INVALID};
        result.changed = true;
        break;
      }
    }
    // A name that is a second name of a file still to be placed (a backup
    // a killed run left as a second name of its file) leaves that file a
    // name fewer, which moves its change time and nothing else.
    std::optional<FileFacts> replaced = FactsOf(WidenPath(entry.target));
    if (replaced && replaced->links < 2) replaced.reset();
    SystemError error;
    bool changed = false;
    if (entry.in_place)
      error = RewriteInPlace(entry, true, changed);
    else
      error = Place(entry, result.in_use, changed);
    if (error) {
      result.error = error;
      result.changed = changed;
      break;
    }
    for (std::size_t later = result.placed + 1; replaced && !entry.in_place && later < pending.size();
         ++later) {
      std::optional<FileFacts>& read_as = pending[later].read_as;
      if (!read_as || !SameVersion(*replaced, *read_as)) continue;
      std::optional<FileFacts> now = FactsOf(WidenPath(pending[later].target));
      if (now && now->id == read_as->id) read_as->changed = now->changed;
    }
    entry.temp.clear();
    folders.insert(FolderOf(WidenFullPath(entry.target)));
  }
  // NTFS journals names itself; flushing the folder asks it to write them
  // now. Where a folder cannot be opened for that, the journal still does.
  for (const std::wstring& folder : folders) seam::calls.flush_folder(Narrow(folder));
  state_->DropUnplaced();
  pending_files_ = 0;
  pending_bytes_ = 0;
  return result;
}

}  // namespace plat
