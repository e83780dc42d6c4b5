#include "platform/replace_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "support/seam_troca.h"
#include "support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

#include <optional>

namespace {

using Others = plat::ReplaceSession::OtherNames;

// Writes `bytes` as the new content of `target` and finishes it.
void Prepare(plat::ReplaceSession& session, const std::string& target, const std::string& bytes) {
  plat::File* file = nullptr;
  plat::ReplaceSession::Plan plan = session.PlanFile(target, Others::SeeNewContent, target);
  ASSERT_FALSE(session.Create(plan, file));
  ASSERT_TRUE(plat::WriteAll(*file, bytes.data(), bytes.size()));
  ASSERT_FALSE(session.Add(std::move(plan), bytes.size()));
}

TEST(ReplaceSession, NewContentIsInvisibleUntilCommittedAndNothingIsLeft) {
  TempDir dir;
  dir.Write("a.txt", "velho a");
  dir.Write("b.txt", "velho b");
  {
    plat::ReplaceSession session;
    Prepare(session, dir / "a.txt", "novo a");
    Prepare(session, dir / "b.txt", "novo b");
    EXPECT_EQ(session.Pending(), 2u);
    std::vector<std::string> names = dir.List();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].size(), 13u);
    EXPECT_TRUE(plat::IsTemporaryName(names[0])) << names[0];
    EXPECT_EQ(dir.Read("a.txt"), "velho a");

    plat::ReplaceSession::CommitResult done = session.Commit();
    EXPECT_FALSE(done.error);
    EXPECT_EQ(done.placed, 2u);
    EXPECT_EQ(session.Pending(), 0u);
    // Prepared and never committed: dropped with the session.
    Prepare(session, dir / "a.txt", "nunca");
  }
  EXPECT_EQ(dir.Read("a.txt"), "novo a");
  EXPECT_EQ(dir.Read("b.txt"), "novo b");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "b.txt"}));
  for (const char* plain :
       {"a.txt", "a.zr-tmp-", "a.txt.zr-tmp-abc", "a.txt.zr-tmp-abc!ef", ".zr-abc", ".zr-0123456789ab.txt"})
    EXPECT_FALSE(plat::IsTemporaryName(plain)) << plain;
}

// Watches the order of the system calls a commit makes, and fails the
// flush of one file.
struct Recorder {
  static inline std::vector<std::string> events;
  static inline std::size_t fail_at = SIZE_MAX;

  static inline std::size_t flushed = 0;

  // An I/O error (EIO; Windows' ERROR_IO_DEVICE): nothing to wait out.
  static plat::SystemError IoError() { return plat::SystemError{plat::kSeparator == '/' ? 5 : 1117}; }
  // The whole file system at once fails too when one file of it would:
  // then the files are flushed one by one, and the one fails.
  static plat::SystemError FlushFileSystem(intptr_t folder) {
    plat::SystemError error = plat::seam::System().flush_file_system(folder);
    if (fail_at != SIZE_MAX) error = IoError();
    events.push_back(error ? "flush one by one" : "flush all");
    return error;
  }
  static plat::SystemError FlushFile(const std::string& path) {
    if (flushed++ == fail_at) return IoError();
    return plat::seam::System().flush_file(path);
  }
  static plat::SystemError Replace(const std::string& temp, const std::string& target) {
    events.push_back("replace " + target.substr(target.size() - 5));
    return plat::seam::System().replace(temp, target);
  }
  // A swap puts the file in place as well.
  static plat::SystemError Exchange(const std::string& temp, const std::string& target) {
    events.push_back("replace " + target.substr(target.size() - 5));
    return plat::seam::System().exchange(temp, target);
  }
  Recorder(std::size_t fail) {
    events.clear();
    fail_at = fail;
    flushed = 0;
    plat::seam::calls.flush_file_system = &FlushFileSystem;
    plat::seam::calls.flush_file = &FlushFile;
    plat::seam::calls.replace = &Replace;
    plat::seam::calls.exchange = &Exchange;
  }
  ~Recorder() { plat::seam::calls = plat::seam::System(); }
};

// No name is replaced before the flush of the batch holding its file has
// returned; a file whose flush failed is never put in place, nor any after
// it, and the ones before it are.
TEST(ReplaceSession, NoNameReplacedBeforeItsFileIsFlushed) {
  for (std::size_t fail : {SIZE_MAX, std::size_t{1}}) {
    SCOPED_TRACE(fail);
    TempDir dir;
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) dir.Write(name, "velho");
    Recorder recorder(fail);
    auto session = std::make_unique<plat::ReplaceSession>();
    for (const char* name : {"1.txt", "2.txt", "3.txt"}) Prepare(*session, dir / name, "novo");
    EXPECT_TRUE(recorder.events.empty());
    plat::ReplaceSession::CommitResult done = session->Commit();
    session.reset();
    if (fail == SIZE_MAX) {
      EXPECT_FALSE(done.error);
      // Windows flushes file by file: it has no flush of a whole volume.
      std::vector<std::string> expected{"replace 1.txt", "replace 2.txt", "replace 3.txt"};
      if (plat::kSeparator == '/') expected.insert(expected.begin(), "flush all");
      EXPECT_EQ(recorder.events, expected);
      EXPECT_EQ(dir.Read("3.txt"), "novo");
    } else {
      EXPECT_TRUE(done.error);
      EXPECT_TRUE(done.flushing);
      EXPECT_EQ(done.placed, 1u);
      std::vector<std::string> expected{"replace 1.txt"};
      if (plat::kSeparator == '/') expected.insert(expected.begin(), "flush one by one");
      EXPECT_EQ(recorder.events, expected);
      EXPECT_EQ(dir.Read("1.txt"), "novo");
      EXPECT_EQ(dir.Read("2.txt"), "velho");
      EXPECT_EQ(dir.Read("3.txt"), "velho");
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
  }
}

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string TemporaryOf(const TempDir& dir) {
  for (const std::string& name : dir.List())
    if (plat::IsTemporaryName(name)) return dir / name;
  return std::string();
}

// The temporary file is never more open than the file it replaces, from
// the moment it exists; its access list and attributes are the file's.
TEST(ReplaceSession, TemporaryIsAsPrivateAsItsFileBeforeItsFirstByte) {
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0755}}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    dir.Write("s.txt", "segredo");
    ASSERT_EQ(::chmod((dir / "s.txt").c_str(), mode), 0);
    bool attributes = ::setxattr((dir / "s.txt").c_str(), "user.origem", "zr", 2, 0) == 0;
    plat::ReplaceSession session;
    plat::File* file = nullptr;
    plat::ReplaceSession::Plan plan = session.PlanFile(dir / "s.txt", Others::SeeNewContent, dir / "s.txt");
    ASSERT_FALSE(session.Create(plan, file));
    const std::string temp = TemporaryOf(dir);
    EXPECT_EQ(ModeOf(temp), mode);
    if (attributes) {
      char value[8] = {};
      EXPECT_EQ(::getxattr(temp.c_str(), "user.origem", value, sizeof value), 2);
      EXPECT_EQ(std::string(value), "zr");
    }
    ASSERT_TRUE(plat::WriteAll(*file, "novo", 4));
    ASSERT_FALSE(session.Add(std::move(plan), 4));
    ASSERT_FALSE(session.Commit().error);
    EXPECT_EQ(ModeOf(dir / "s.txt"), mode);
  }
}

// A write-back error is told once per open description of a folder, and
// only to descriptions opened before anybody was told. Modelled here: when
// the error strikes, every folder description of the disk open at that
// moment has it to tell, marked by O_NONBLOCK (a flag of the description,
// not of the descriptor); the first flush through each tells it, and the
// files' own flushes report it.
struct WriteBackError {
  static inline dev_t device = 0;
  static inline bool struck = false;

  static void Strike() {
    struck = true;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return;
    while (struct dirent* entry = ::readdir(fds)) {
      const int fd = std::atoi(entry->d_name);
      struct stat st;
      if (entry->d_name[0] == '.' || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != device)
        continue;
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    ::closedir(fds);
  }
  static plat::SystemError FlushFileSystem(intptr_t folder) {
    const int flags = ::fcntl(static_cast<int>(folder), F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) {
      ::fcntl(static_cast<int>(folder), F_SETFL, flags & ~O_NONBLOCK);
      return plat::SystemError{EIO};
    }
    return plat::seam::System().flush_file_system(folder);
  }
  static plat::SystemError FlushFile(const std::string& path) {
    return struck ? plat::SystemError{EIO} : plat::seam::System().flush_file(path);
  }
};

// The batch's write-back fails, and another program's flush of the disk
// (a `sync`) is told first: the commit must be told too, through the
// folder's description it opened before the batch.
TEST(ReplaceSession, WriteBackErrorAnotherProgramWasToldStillFailsTheCommit) {
  TempDir dir;
  dir.Write("a.txt", "velho");
  struct stat st;
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  WriteBackError::device = st.st_dev;
  WriteBackError::struck = false;
  TrocaDoSeam swap;
  swap->flush_file_system = &WriteBackError::FlushFileSystem;
  swap->flush_file = &WriteBackError::FlushFile;
  plat::ReplaceSession::CommitResult done;
  {
    plat::ReplaceSession session;
    Prepare(session, dir / "a.txt", "novo");
    const int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    WriteBackError::Strike();
    EXPECT_TRUE(WriteBackError::FlushFileSystem(other));
    ::close(other);
    done = session.Commit();
  }
  EXPECT_TRUE(done.error);
  EXPECT_TRUE(done.flushing);
  EXPECT_EQ(done.placed, 0u);
  EXPECT_EQ(dir.Read("a.txt"), "velho");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
}
#endif

// The journal of leftovers goes to a state folder of the test's own.
class OwnStateFolder {
 public:
#ifdef _WIN32
  static constexpr const wchar_t* kVariable = L"LOCALAPPDATA";
  OwnStateFolder() {
    wchar_t before[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableW(kVariable, before, MAX_PATH + 1);
    if (length > 0 && length <= MAX_PATH) before_ = std::wstring(before, length);
    SetEnvironmentVariableW(kVariable, plat::Widen(state_.path()).c_str());
  }
  ~OwnStateFolder() { SetEnvironmentVariableW(kVariable, before_ ? before_->c_str() : nullptr); }
  // The journals in it, by their full paths.
  std::vector<std::string> Journals() const {
    std::vector<std::string> out;
    const std::string folder = state_ / "zreplace";
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(plat::Widen(folder + "\\*.log").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return out;
    do out.push_back(folder + "\\" + plat::Narrow(found.cFileName));
    while (FindNextFileW(find, &found));
    FindClose(find);
    return out;
  }
#else
  OwnStateFolder() {
    if (const char* before = std::getenv("XDG_STATE_HOME")) before_ = before;
    ::setenv("XDG_STATE_HOME", state_.path().c_str(), 1);
  }
  ~OwnStateFolder() {
    if (before_)
      ::setenv("XDG_STATE_HOME", before_->c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
  }
#endif

 private:
  TempDir state_;
#ifdef _WIN32
  std::optional<std::wstring> before_;
#else
  std::optional<std::string> before_;
#endif
};

bool Link(const std::string& existing, const std::string& name) {
#ifdef _WIN32
  return CreateHardLinkW(plat::WidenPath(name).c_str(), plat::WidenPath(existing).c_str(), nullptr) != FALSE;
#else
  return ::link(existing.c_str(), name.c_str()) == 0;
#endif
}

// Puts `from` in the place of `to`, as another program saving a file does.
// Windows refuses to replace a file someone holds open, even one shared
// for deletion, but lets it be moved: the old one is moved aside first.
bool MoveOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  const std::wstring source = plat::WidenPath(from), target = plat::WidenPath(to), aside = target + L".old";
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  return MoveFileExW(target.c_str(), aside.c_str(), 0) && MoveFileExW(source.c_str(), target.c_str(), 0) &&
         DeleteFileW(aside.c_str());
#else
  return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// A file of two names, "x.txt" and "y.lnk" in `folder`, read and planned
// for an in-place rewrite.
struct TwoNames {
  std::string folder;
  plat::ReplaceSession session;
  plat::File read;
  std::optional<plat::FileFacts> facts;

  std::string operator/(const std::string& name) const { return folder + plat::kSeparator + name; }

  TwoNames(const std::string& in, const std::string& old_bytes, const std::string& new_bytes) : folder(in) {
    WriteBytes(*this / "x.txt", old_bytes);
    EXPECT_TRUE(Link(*this / "x.txt", *this / "y.lnk"));
    read = plat::File::OpenRead(*this / "x.txt");
    facts = read.Facts();
    EXPECT_TRUE(facts);
    plat::File* file = nullptr;
    plat::ReplaceSession::Plan plan =
        session.PlanFile(*this / "x.txt", Others::SeeNewContent, *this / "x.txt", &read, &*facts);
    EXPECT_FALSE(session.Create(plan, file));
    EXPECT_TRUE(plat::WriteAll(*file, new_bytes.data(), new_bytes.size()));
    // Read to its end and let go, as the run does, before the plan is added.
    read.Close();
    bool in_place = false;
    EXPECT_FALSE(session.Add(std::move(plan), new_bytes.size(), std::string(), nullptr, &in_place));
    EXPECT_TRUE(in_place);
  }
};

// Another program puts its own file under the name after the commit found
// the file unchanged and before the copy writes it: the copy goes nowhere,
// that program's file stays as it left it, and the file fails as changed.
TEST(ReplaceSession, InPlaceRewriteLeavesAFilePutUnderItsNameMeanwhile) {
  OwnStateFolder state;
  TempDir dir;
  TwoNames file(dir.path(), "velho", "novo");
  static std::string swap_name;
  static std::string other;
  swap_name = dir / "x.txt";
  other = dir / "outro.tmp";
  TrocaDoSeam swap;
  // The copy's record in the journal is flushed before the copy's first byte.
  swap->flush_handle = [](intptr_t handle) {
    if (!other.empty()) {
      WriteBytes(other, "do outro programa");
      EXPECT_TRUE(MoveOver(other, swap_name));
      other.clear();
    }
    return plat::seam::System().flush_handle(handle);
  };
  plat::ReplaceSession::CommitResult done = file.session.Commit();
  EXPECT_TRUE(other.empty()) << "the journal recorded no copy";
  EXPECT_TRUE(done.error);
  EXPECT_TRUE(done.changed);
  EXPECT_EQ(done.placed, 0u);
  EXPECT_FALSE(file.session.Close());
  EXPECT_EQ(dir.Read("x.txt"), "do outro programa");
  EXPECT_EQ(dir.Read("y.lnk"), "velho");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"x.txt", "y.lnk"}));
}

// Every name of the file sees the new bytes, and nothing is left; unless
// the copy's record cannot be made durable: such a copy could never be
// finished after a kill, so it is not begun, and every name keeps the old
// bytes.
TEST(ReplaceSession, InPlaceCopyIsBegunOnlyOnceTheJournalRecordsIt) {
  for (bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "recorded" : "not recorded");
    OwnStateFolder state;
    TempDir dir;
    TwoNames file(dir.path(), "velho", "novo");
    TrocaDoSeam swap;
    if (!recorded)
      swap->flush_handle = [](intptr_t) { return plat::SystemError{plat::kSeparator == '/' ? 5 : 1117}; };
    plat::ReplaceSession::CommitResult done = file.session.Commit();
    EXPECT_EQ(!done.error, recorded);
    EXPECT_EQ(done.placed, recorded ? 1u : 0u);
    EXPECT_FALSE(file.session.Close());
    const std::string expected = recorded ? "novo" : "velho";
    EXPECT_EQ(dir.Read("x.txt"), expected);
    EXPECT_EQ(dir.Read("y.lnk"), expected);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"x.txt", "y.lnk"}));
  }
}

// Windows has no fork: a test with a killed run's part runs again in a
// child told the folder (here), which does only that part.
#ifdef _WIN32
constexpr wchar_t kKilledRun[] = L"ZR_EXECUCAO_MORTA";

std::optional<std::string> KilledRunFolder() {
  wchar_t folder[32768];
  DWORD length = GetEnvironmentVariableW(kKilledRun, folder, 32768);
  if (length == 0 || length >= 32768) return std::nullopt;
  return plat::Narrow(std::wstring_view(folder, length));
}
#endif

// The temporary an in-place copy was made from cannot be removed once the
// copy is done: every name sees the new bytes, and the session's end says
// the run left something behind; the next run over the folder removes it.
TEST(ReplaceSession, TemporaryLeftAfterACopyIsReportedAndRemovedNextTime) {
#ifdef _WIN32
  const plat::SystemError held{ERROR_SHARING_VIOLATION};
#else
  const plat::SystemError held{EIO};
#endif
  OwnStateFolder state;
  TempDir dir;
  {
    TwoNames file(dir.path(), "velho", "novo");
    TrocaDoSeam swap;
    static plat::SystemError failure;
    failure = held;
    swap->unlink = [](const std::string&) { return failure; };
    plat::ReplaceSession::CommitResult done = file.session.Commit();
    EXPECT_FALSE(done.error);
    EXPECT_EQ(done.placed, 1u);
    EXPECT_TRUE(file.session.Close());
  }
  EXPECT_EQ(dir.Read("x.txt"), "novo");
  EXPECT_EQ(dir.Read("y.lnk"), "novo");
  EXPECT_EQ(dir.List().size(), 3u);
  {
    plat::ReplaceSession next;
    EXPECT_FALSE(next.OpenFolder(dir.path()));
    EXPECT_FALSE(next.Close());
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"x.txt", "y.lnk"}));
}

// The child's part of a copy killed halfway: a run over the folder the
// parent names, killed as the copy reserves its room, once half the file
// is written over. Its exit code is 9 when it was killed there.

void CopyAndDie(const std::string& folder, const std::string& old_bytes, const std::string& new_bytes) {
  TwoNames file(folder, old_bytes, new_bytes);
#ifdef _WIN32
  // Windows reserves room by growing the file.
  plat::seam::calls.truncate = [](intptr_t handle, std::uint64_t size) {
    plat::SystemError error = plat::seam::System().truncate(handle, size);
    const std::string half(size / 2, '#');
    OVERLAPPED start{};
    DWORD put = 0;
    if (!error)
      (void)WriteFile(reinterpret_cast<HANDLE>(handle), half.data(), static_cast<DWORD>(half.size()), &put,
                      &start);
    TerminateProcess(GetCurrentProcess(), 9);
    return error;
  };
#else
  plat::seam::calls.allocate = [](intptr_t handle, std::uint64_t size) {
    plat::SystemError error = plat::seam::System().allocate(handle, size);
    if (!error) (void)!::pwrite(static_cast<int>(handle), std::string(size / 2, '#').data(), size / 2, 0);
    ::_exit(9);
    return error;
  };
#endif
  (void)file.session.Commit();
}

// Runs `part` over the folder in a process of its own (on Windows, the
// current test again, which runs its part once it finds KilledRunFolder);
// how that process ended.
template <typename Part>
int RunKilled(const TempDir& dir, Part part) {
#ifdef _WIN32
  (void)part;
  wchar_t self[32768];
  DWORD length = GetModuleFileNameW(nullptr, self, 32768);
  if (length == 0 || length >= 32768) return -1;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::wstring command = L"\"" + std::wstring(self, length) + L"\" --gtest_filter=" +
                         plat::Widen(std::string(test->test_suite_name()) + "." + test->name());
  SetEnvironmentVariableW(kKilledRun, plat::Widen(dir.path()).c_str());
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION child{};
  const BOOL made = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                                   nullptr, nullptr, &start, &child);
  SetEnvironmentVariableW(kKilledRun, nullptr);
  if (!made) return -1;
  CloseHandle(child.hThread);
  DWORD code = 0;
  WaitForSingleObject(child.hProcess, INFINITE);
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
#else
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    part(dir.path());
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
#endif
}

// A run killed in the middle of an in-place copy: the next run finishes
// the copy, unless the user has meanwhile put the old bytes back into the
// same file (`cp x.bak x`), which then stays as the user left it, or put
// another file under the name, which is not the copy's to touch. Either
// way the complete new content it was copied from goes.
TEST(ReplaceSession, CopyCutShortIsFinishedUnlessTheFileWasRestored) {
  std::string old_bytes, new_bytes;
  for (int i = 0; i < 3000; ++i) old_bytes += "velho ";
  for (int i = 0; i < 4000; ++i) new_bytes += "novo ";
#ifdef _WIN32
  if (std::optional<std::string> folder = KilledRunFolder()) {
    CopyAndDie(*folder, old_bytes, new_bytes);
    return;
  }
#endif
  enum class After { LeftAsKilled, Restored, Replaced };
  for (After after : {After::LeftAsKilled, After::Restored, After::Replaced}) {
    SCOPED_TRACE(after == After::LeftAsKilled ? "left as killed"
                 : after == After::Restored   ? "restored"
                                              : "replaced");
    OwnStateFolder state;
    TempDir dir;
    ASSERT_EQ(RunKilled(dir, [&](const std::string& folder) { CopyAndDie(folder, old_bytes, new_bytes); }),
              9);
    ASSERT_EQ(dir.List().size(), 3u);
    const std::string mixed = dir.Read("x.txt");
    ASSERT_TRUE(mixed != old_bytes && mixed != new_bytes);
    if (after == After::Restored) WriteBytes(dir / "x.txt", old_bytes);
    if (after == After::Replaced) {
      dir.Write("outro.tmp", "do outro programa");
      ASSERT_TRUE(MoveOver(dir / "outro.tmp", dir / "x.txt"));
    }
    {
      plat::ReplaceSession next;
      ASSERT_FALSE(next.OpenFolder(dir.path()));
      ASSERT_FALSE(next.Close());
    }
    switch (after) {
      case After::LeftAsKilled:
        EXPECT_TRUE(dir.Read("x.txt") == new_bytes);
        EXPECT_TRUE(dir.Read("y.lnk") == new_bytes);
        break;
      case After::Restored:
        EXPECT_TRUE(dir.Read("x.txt") == old_bytes);
        EXPECT_TRUE(dir.Read("y.lnk") == old_bytes);
        break;
      case After::Replaced: EXPECT_EQ(dir.Read("x.txt"), "do outro programa"); break;
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"x.txt", "y.lnk"}));
  }
}

#ifdef _WIN32
// A run over the folder killed as it writes the folder's line into the
// journal it has just made (`head`), or once its temporary file exists.
void DieInRun(const std::string& folder, bool head) {
  plat::ReplaceSession session;
  if (session.OpenFolder(folder)) return;
  if (head)
    plat::seam::calls.write = [](intptr_t, const void*, std::size_t) -> std::ptrdiff_t {
      TerminateProcess(GetCurrentProcess(), 9);
      return -1;
    };
  Prepare(session, folder + "\\a.txt", "novo");
  TerminateProcess(GetCurrentProcess(), 9);
}

// Killed between making its journal and writing the folder's line into
// it, a run leaves a journal that names nothing and that no folder's line
// matches: the next run over the folder removes it, whether it is empty or
// holds part of that line. One whose line is another folder's (two folders
// of one key) is that folder's to settle.
TEST(ReplaceSession, JournalKilledBeforeItsFolderLineIsRemoved) {
  if (std::optional<std::string> folder = KilledRunFolder()) return DieInRun(*folder, true);
  OwnStateFolder state;
  TempDir dir;
  dir.Write("a.txt", "velho");
  ASSERT_EQ(RunKilled(dir, [](const std::string& folder) { DieInRun(folder, true); }), 9);
  const std::vector<std::string> left = state.Journals();
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(ReadBytes(left[0]), "");
  for (const char* text : {"", "\\zr-", "\\outra\\pasta\n.zr-abcdefghi\n"}) {
    SCOPED_TRACE(text);
    WriteBytes(left[0], text);
    {
      plat::ReplaceSession next;
      EXPECT_FALSE(next.OpenFolder(dir.path()));
      EXPECT_FALSE(next.Close());
    }
    EXPECT_EQ(state.Journals().size(), std::string(text).find('\n') == std::string::npos ? 0u : 1u);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(dir.Read("a.txt"), "velho");
  }
}

// A killed run's temporary that the next run cannot remove (another
// program holds it) keeps the folder from that run: OpenFolder fails, and
// the journal stays for a later run, which removes both.
TEST(ReplaceSession, LeftoverThatCannotGoFailsTheFolder) {
  if (std::optional<std::string> folder = KilledRunFolder()) return DieInRun(*folder, false);
  OwnStateFolder state;
  TempDir dir;
  dir.Write("a.txt", "velho");
  ASSERT_EQ(RunKilled(dir, [](const std::string& folder) { DieInRun(folder, false); }), 9);
  std::vector<std::string> names = dir.List();
  ASSERT_EQ(names.size(), 2u);
  ASSERT_TRUE(plat::IsTemporaryName(names[0])) << names[0];
  ASSERT_EQ(state.Journals().size(), 1u);
  {
    HANDLE held = CreateFileW(plat::Widen(dir / names[0]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    plat::ReplaceSession next;
    EXPECT_TRUE(next.OpenFolder(dir.path()));
    EXPECT_FALSE(next.Close());
    CloseHandle(held);
  }
  EXPECT_EQ(dir.List().size(), 2u);
  EXPECT_EQ(state.Journals().size(), 1u);
  {
    plat::ReplaceSession last;
    EXPECT_FALSE(last.OpenFolder(dir.path()));
    EXPECT_FALSE(last.Close());
  }
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(dir.Read("a.txt"), "velho");
  EXPECT_TRUE(state.Journals().empty());
}
#endif

#ifndef _WIN32
// Rewrites `target` as a run does: from the file read, open until the
// plan is added. The new file's inode.
ino_t PrepareFromRead(plat::ReplaceSession& session, const std::string& target, const std::string& bytes) {
  plat::File read = plat::File::OpenRead(target);
  std::optional<plat::FileFacts> facts = read.Facts();
  EXPECT_TRUE(facts);
  plat::File* file = nullptr;
  plat::FileId id;
  plat::ReplaceSession::Plan plan = session.PlanFile(target, Others::SeeNewContent, target, &read, &*facts);
  EXPECT_FALSE(session.Create(plan, file, &id));
  EXPECT_TRUE(plat::WriteAll(*file, bytes.data(), bytes.size()));
  read.Close();
  EXPECT_FALSE(session.Add(std::move(plan), bytes.size()));
  return static_cast<ino_t>(id.index);
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The old files one batch lets go are written over by the next batch's new
// files of their folder, cut to the new length; never one another program
// still has open, whose bytes would change under it, nor one more exposed
// than the file it would hold; and none is left once the session ends.
TEST(ReplaceSession, OldFilesOfABatchServeTheNextWhereNobodyHoldsThem) {
  OwnStateFolder state;
  TempDir dir;
  dir.Write("a.txt", "velho a, mais longo que o novo");
  dir.Write("b.txt", "velho b");
  dir.Write("c.txt", "velho c");
  dir.Write("d.txt", "velho d");
  dir.Write("e.txt", "velho e");
  ASSERT_EQ(::chmod((dir / "e.txt").c_str(), 0600), 0);
  const ino_t old_a = InodeOf(dir / "a.txt");
  // A reader of c.txt's old bytes, as `tail -f` would be.
  plat::File reader = plat::File::OpenRead(dir / "c.txt");
  ASSERT_TRUE(reader.IsOpen());
  // A new file made afresh, not written over an old one, is a create; the
  // kernel may give it the number of an old file removed meanwhile.
  static int creates;
  creates = 0;
  TrocaDoSeam count;
  count->create = [](const std::string& path, std::uint32_t mode, intptr_t& handle) {
    ++creates;
    return plat::seam::System().create(path, mode, handle);
  };
  auto made = [&](plat::ReplaceSession& session, const char* name) {
    const int before = creates;
    const ino_t inode = PrepareFromRead(session, dir / name, std::string("novo ") + name[0]);
    return std::pair{inode, creates - before};
  };
  {
    plat::ReplaceSession session;
    made(session, "a.txt");
    made(session, "c.txt");
    ASSERT_FALSE(session.Commit().error);
    // The spares are taken last first: c's old file, held, then a's.
    const auto [b, b_created] = made(session, "b.txt");
    const auto [d, d_created] = made(session, "d.txt");
    ASSERT_FALSE(session.Commit().error);
    if (b_created) {
      // A file system, or an emulator, without leases reuses nothing.
      int probe = ::open((dir / "a.txt").c_str(), O_RDONLY);
      const bool leases = ::fcntl(probe, F_SETLEASE, F_RDLCK) == 0;
      ::close(probe);
      if (!leases) GTEST_SKIP() << "no leases here";
    }
    EXPECT_EQ(b_created, 0);
    EXPECT_EQ(b, old_a);
    EXPECT_EQ(d_created, 1);
    // e.txt is private: b's and d's old files, readable by others, are not.
    EXPECT_EQ(made(session, "e.txt").second, 1);
    ASSERT_FALSE(session.Commit().error);
    EXPECT_FALSE(session.Close());
  }
  std::string held(16, '\0');
  held.resize(static_cast<std::size_t>(::pread(static_cast<int>(reader.NativeHandle()), held.data(), 16, 0)));
  EXPECT_EQ(held, "velho c");
  for (const char* name : {"a", "b", "c", "d", "e"})
    EXPECT_EQ(dir.Read(std::string(name) + ".txt"), std::string("novo ") + name);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}));
}
// Another program saves by rename after the commit found the file
// unchanged and before the swap: its file gets its name back, and the file
// fails as changed by another program.
TEST(ReplaceSession, SaveByRenameJustBeforeTheSwapKeepsItsFile) {
  OwnStateFolder state;
  TempDir dir;
  dir.Write("a.txt", "velho");
  static std::string save, target;
  save = dir / "a.txt.salvando";
  target = dir / "a.txt";
  plat::ReplaceSession session;
  PrepareFromRead(session, target, "novo");
  TrocaDoSeam swap;
  swap->exchange = [](const std::string& a, const std::string& b) {
    if (!save.empty()) {
      WriteBytes(save, "do outro programa");
      EXPECT_EQ(::rename(save.c_str(), target.c_str()), 0);
      save.clear();
    }
    return plat::seam::System().exchange(a, b);
  };
  plat::ReplaceSession::CommitResult done = session.Commit();
  EXPECT_TRUE(save.empty()) << "no swap was made";
  EXPECT_TRUE(done.error);
  EXPECT_TRUE(done.changed);
  EXPECT_FALSE(session.Close());
  EXPECT_EQ(dir.Read("a.txt"), "do outro programa");
  EXPECT_EQ(dir.List(), std::vector<std::string>{"a.txt"});
}
#endif

}  // namespace
