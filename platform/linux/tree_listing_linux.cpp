/*
 * Reads one folder's names and sorts each into a kind, looking through a symbolic link to what it
 * leads to. Subfolders are returned as entries and not entered, so going deeper takes another
 * call. Identities are device and inode pairs, and FolderIdentity builds them the same way, so its
 * result compares directly with an entry's id.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/locate.h"
#include "platform/tree_listing.h"

namespace plat {

namespace {

FileId IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::vector<TreeEntry> ListTree(const std::string& folder,
                                const std::function<bool(std::string_view)>& details, SystemError& error) {
  std::vector<TreeEntry> entries;
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  int folder_fd = detail::OpenFolderPart(prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = folder_fd < 0 ? nullptr : ::fdopendir(folder_fd);
  if (dir == nullptr) {
    // Taken before the close, which may overwrite errno. The descriptor is still ours here; once
    // fdopendir succeeds, closedir closes it.
    error = LastSystemError();
    if (folder_fd >= 0) ::close(folder_fd);
    return entries;
  }
  const int dir_fd = ::dirfd(dir);
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart. Entries read before a failure are still returned.
    errno = 0;
    struct dirent* found = ::readdir(dir);
    if (found == nullptr) {
      if (errno != 0) error = LastSystemError();
      break;
    }
    std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    TreeEntry entry;
    entry.name = name;
    // The type the listing gives spares a look at every file; only what
    // it cannot tell, and what the caller wants to know, is looked at.
    unsigned char type = found->d_type;
    const bool wanted = details(name);
    struct stat st;
    // A regular file the caller did not ask about skips the stat, so its id and link count keep
    // their defaults.
    if (type == DT_UNKNOWN || type == DT_DIR || type == DT_LNK || (type == DT_REG && wanted)) {
      if (::fstatat(dir_fd, found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since it was listed: nothing to walk or rewrite.
        if (errno == ENOENT) continue;
        entry.kind = TreeKind::Other;
        entries.push_back(std::move(entry));
        continue;
      }
      entry.id = IdOf(st);
      entry.links = static_cast<std::uint32_t>(st.st_nlink);
      if (S_ISLNK(st.st_mode)) {
        entry.link = true;
        struct stat target;
        if (::fstatat(dir_fd, found->d_name, &target, 0) != 0) {
          // Dangling or looping: its rewrite reports it, as in one folder.
          entry.kind = TreeKind::File;
        } else if (S_ISDIR(target.st_mode)) {
          // The id stays the link's own here, while a link to a file takes its target's id and
          // link count below.
          entry.kind = TreeKind::LinkToFolder;
        } else {
          entry.kind = S_ISREG(target.st_mode) ? TreeKind::File : TreeKind::Other;
          entry.id = IdOf(target);
          entry.links = static_cast<std::uint32_t>(target.st_nlink);
        }
      } else if (S_ISDIR(st.st_mode)) {
        entry.kind = TreeKind::Folder;
      } else if (S_ISREG(st.st_mode)) {
        entry.kind = TreeKind::File;
      } else {
        entry.kind = TreeKind::Other;
      }
    } else {
      entry.kind = type == DT_REG ? TreeKind::File : TreeKind::Other;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

bool FolderIdentity(const std::string& folder, FileId& id) {
  struct stat st;
  // Follows links, so a link to a folder yields the folder's identity.
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
  id = IdOf(st);
  return true;
}

}  // namespace plat
