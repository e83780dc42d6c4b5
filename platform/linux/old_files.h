// The old files a commit swapped out of their names, removed by threads of
// their own. Where the file system discards the blocks it frees as it frees
// them (ext4 mounted with `discard`), every removal waits for the disk, and
// the files after it need not wait with it.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace plat::detail {

struct Folder;

class OldFiles {
 public:
  OldFiles() = default;
  OldFiles(const OldFiles&) = delete;
  OldFiles& operator=(const OldFiles&) = delete;
  // Removes what is still queued first: the folders' journals may go only
  // once the names they hold are gone, or kept.
  ~OldFiles();

  // Queues the old file `path` of `folder`, whose journal names it until
  // it is gone; removed at once where no thread can be had.
  void Remove(std::string path, Folder* folder);

  // Waits for every queued removal, leaving what they did for Finish.
  void Wait();

  // Waits for every queued removal. Each folder a name went from is
  // touched (its names need a flush again); each whose name could not go
  // keeps its journal, for a later run. The first failure since the last
  // call.
  SystemError Finish();

 private:
  void Work();
  void Done(Folder* folder, SystemError error);

  std::mutex lock_;
  std::condition_variable queued_, emptied_;
  std::deque<std::pair<std::string, Folder*>> queue_;
  std::vector<std::pair<Folder*, bool>> done_;  // folder, removal failed
  SystemError error_;
  std::size_t working_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace plat::detail
