// One folder's entries as a walk over a tree needs them: what each entry
// is without following a symbolic link, so a link to a folder is never
// entered, and which file system a folder is on, so a walk can stay on one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace plat {

enum class TreeKind {
  File,          // a regular file, or a symbolic link to one
  Folder,        // a folder itself, never a link to one
  LinkToFolder,  // a symbolic link (Windows: a reparse point) to a folder: not entered
  Other,         // pipes, sockets, devices, dangling links
};

struct TreeEntry {
  std::string name;
  TreeKind kind = TreeKind::Other;
  bool link = false;  // reached through a symbolic link or reparse point
  // Device and inode for folders and for the files `details` asked about;
  // zero where the platform cannot tell cheaply (Windows).
  FileId id;
  // Hard links of a file `details` asked about; 0 when not known.
  std::uint32_t links = 0;
};

// The entries of `folder` (not "." and ".."), in the platform's order,
// through the run's handle when `folder` is a folder the run holds open.
// `details` says for which file names the identity and the number of links
// are wanted (each costs a look at the file). A folder that cannot be
// listed, or not to its end, sets `error`.
std::vector<TreeEntry> ListTree(const std::string& folder,
                                const std::function<bool(std::string_view)>& details, SystemError& error);

// The identity of the folder `folder`; nothing when it cannot be read.
bool FolderIdentity(const std::string& folder, FileId& id);

}  // namespace plat
