#include "platform/replace_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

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
  static plat::SystemError FlushFileSystem(const std::string& folder) {
    plat::SystemError error = plat::seam::System().flush_file_system(folder);
    if (fail_at != SIZE_MAX) error = IoError();
    events.push_back(error ? "flush one by one" : "flush all");
    return error;
  }
  static plat::SystemError FlushFile(const std::string& path) {
    if (flushed++ == fail_at) return IoError();
    return plat::seam::System().flush_file(path);
  }
  static plat::SystemError Exchange(const std::string& temp, const std::string& target) {
    events.push_back("replace " + target.substr(target.size() - 5));
    return plat::seam::System().exchange(temp, target);
  }
  static plat::SystemError Replace(const std::string& temp, const std::string& target) {
    if (events.empty() || events.back() != "replace " + target.substr(target.size() - 5))
      events.push_back("replace " + target.substr(target.size() - 5));
    return plat::seam::System().replace(temp, target);
  }
  Recorder(std::size_t fail) {
    events.clear();
    fail_at = fail;
    flushed = 0;
    plat::seam::calls.flush_file_system = &FlushFileSystem;
    plat::seam::calls.flush_file = &FlushFile;
    plat::seam::calls.exchange = &Exchange;
    plat::seam::calls.replace = &Replace;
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
    // The old files it kept for their blocks go with it.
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
// A batch large enough that flushes of the file system start ahead of its
// commit while it is prepared: a head start only. The commit still flushes
// before its first replace, a file whose own flush fails is still never
// put in place, and a session dropped while one runs leaves every file as
// it was and nothing behind.
TEST(ReplaceSession, FlushesStartedAheadNeverStandInForTheCommits) {
  enum Ending { Committed, OneFlushFails, Dropped };
  const std::size_t count = 2 * plat::ReplaceSession::kEarlyFiles + 10;
  for (Ending ending : {Committed, OneFlushFails, Dropped}) {
    SCOPED_TRACE(ending);
    TempDir dir;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      names.push_back(std::to_string(10000 + i) + ".txt");
      dir.Write(names.back(), "velho");
    }
    Recorder recorder(ending == OneFlushFails ? 5 : SIZE_MAX);
    plat::ReplaceSession::CommitResult done;
    {
      plat::ReplaceSession session;
      for (const std::string& name : names) Prepare(session, dir / name, "novo");
      if (ending != Dropped) done = session.Commit();
    }
    const std::size_t placed = ending == Committed ? count : ending == OneFlushFails ? 5 : 0;
    EXPECT_EQ(done.placed, placed);
    if (ending != Dropped) {
      ASSERT_FALSE(recorder.events.empty());
      EXPECT_EQ(recorder.events.front(), ending == Committed ? "flush all" : "flush one by one");
      EXPECT_EQ(recorder.events.size(), placed + 1);
    }
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(dir.Read(names[i]), i < placed ? "novo" : "velho") << i;
    EXPECT_EQ(dir.List(), names);
  }
}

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

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The old file one folder's commit lets go serves another folder's next new
// file, but only where nobody else could read its old bytes there: while
// they lie under the other folder's name, only its owner may open it.
TEST(ReplaceSession, AnotherFoldersOldFileServesOnlyItsOwnerUntilWrittenOver) {
  struct Case {
    const char* name;
    mode_t mode;
    bool attribute;  // the file replaced in the second folder carries one
    bool foreign;    // both files belong to another user than the runner
    bool moved;
  };
  const Case cases[] = {
      {"readable by all", 0644, false, false, true},
      {"owner only", 0600, false, false, true},
      {"model with an attribute", 0644, true, false, false},
      {"another user's files", 0644, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir a, b;
    a.Write("x.txt", "segredo de a");
    b.Write("y.txt", "velho");
    bool possible = true;
    for (const std::string& path : {a / "x.txt", b / "y.txt"}) {
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
      // Files are given away only by root.
      if (c.foreign) possible = possible && ::chown(path.c_str(), 4242, 4242) == 0;
    }
    if (c.attribute) possible = ::setxattr((b / "y.txt").c_str(), "user.origem", "zr", 2, 0) == 0;
    if (!possible) continue;
    const ino_t old_x = InodeOf(a / "x.txt");
    plat::ReplaceSession session;
    auto create = [&](const TempDir& dir, const std::string& name, plat::File& read,
                      plat::ReplaceSession::Plan& plan, plat::File*& file) {
      read = plat::File::OpenRead(dir / name);
      ASSERT_TRUE(read.IsOpen());
      plan = session.PlanFile(dir / name, Others::SeeNewContent, dir / name, &read);
      ASSERT_FALSE(session.Create(plan, file));
    };
    {
      plat::File read, *file = nullptr;
      plat::ReplaceSession::Plan plan;
      create(a, "x.txt", read, plan, file);
      ASSERT_TRUE(plat::WriteAll(*file, "novo x", 6));
      ASSERT_FALSE(session.Add(std::move(plan), 6));
      ASSERT_FALSE(session.Commit().error);
    }
    plat::File read, *file = nullptr;
    plat::ReplaceSession::Plan plan;
    create(b, "y.txt", read, plan, file);
    const std::string temp = TemporaryOf(b);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(InodeOf(temp) == old_x, c.moved);
    if (c.moved) {
      EXPECT_EQ(ModeOf(temp), c.mode & 0700);
    }
    ASSERT_TRUE(plat::WriteAll(*file, "novo y", 6));
    ASSERT_FALSE(session.Add(std::move(plan), 6));
    EXPECT_EQ(ModeOf(temp), c.mode);
    ASSERT_FALSE(session.Commit().error);
    ASSERT_FALSE(session.Close());
    EXPECT_EQ(b.Read("y.txt"), "novo y");
    EXPECT_EQ(ModeOf(b / "y.txt"), c.mode);
    EXPECT_EQ(a.List(), std::vector<std::string>{"x.txt"});
    EXPECT_EQ(b.List(), std::vector<std::string>{"y.txt"});
  }
}
#endif

}  // namespace
