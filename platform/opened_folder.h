// The folder a run works in, opened once before it is listed. While this
// object lives, every path inside the folder that the file services, the
// seam and the replace session are given is resolved through the handle
// opened here, never by the folder's name again: another user who renames
// the folder, or puts a link in its place, during the run sends none of it
// elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace plat {

class OpenedFolder {
 public:
  // Opens `folder`. A folder that is a symbolic link (a junction on
  // Windows) is followed only under OpenForRewrite's link rule, judged on the
  // folder actually opened; otherwise it is refused (Refused()).
  explicit OpenedFolder(const std::string& folder);
  ~OpenedFolder();
  OpenedFolder(const OpenedFolder&) = delete;
  OpenedFolder& operator=(const OpenedFolder&) = delete;

  bool IsOpen() const { return handle_ != File::kInvalid; }
  // Why it could not be opened.
  SystemError Error() const { return error_; }
  // A link someone else made, not followed.
  bool Refused() const { return refused_; }

 private:
  intptr_t handle_ = File::kInvalid;
  std::string prefix_;  // the folder as paths inside it begin
  SystemError error_;
  bool refused_ = false;
};

// How many folders the process may hold open besides what else it opens,
// each with the few handles a run keeps for it; the system's limit is
// raised first as far as it allows.
std::size_t FoldersOpenAtOnce();

}  // namespace plat
