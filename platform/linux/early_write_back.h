// A batch's write-back started while the batch is still being prepared: a
// helper thread flushes the file system every so many files, so the device
// works while this thread reads and writes the next ones, and the batch's
// own flush, before its files go in place, waits only for the last of
// them. Only a head start: whatever it makes durable the batch's flush
// makes durable again, and any failure is that flush's to report. A
// write-back error is told once per open description of a folder, so the
// helper flushes through a description of its own, opened for it: one
// shared with the batch's flush (a duplicate) would take the error from it.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/seam.h"

namespace plat::detail {

class EarlyWriteBack {
 public:
  EarlyWriteBack() = default;
  EarlyWriteBack(const EarlyWriteBack&) = delete;
  EarlyWriteBack& operator=(const EarlyWriteBack&) = delete;
  ~EarlyWriteBack() { Wait(); }

  // Starts a flush of the file system holding the open folder `folder`,
  // unless one is still running. The helper holds a descriptor of its own:
  // the folder may be let go meanwhile.
  void Start(int folder) {
    if (running_.load()) return;
    Wait();
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    running_.store(true);
    // Signals stay the run's own thread's to answer: the helper is born
    // with them all blocked.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this, fd] {
        (void)seam::calls.flush_file_system(fd);
        ::close(fd);
        running_.store(false);
      });
    } catch (...) {
      // No thread to spare: the batch's flush does it all, as without.
      ::close(fd);
      running_.store(false);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  // Waits for a flush started to end.
  void Wait() noexcept {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
};

}  // namespace plat::detail
