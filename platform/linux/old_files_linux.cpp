#include "platform/linux/old_files.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

#include "platform/linux/session_parts.h"
#include "platform/seam.h"

namespace plat::detail {

OldFiles::~OldFiles() {
  (void)Finish();
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// A discard is a round trip to the disk that needs none of the processor:
// a few at once overlap where one at a time queues them all.
constexpr std::size_t kThreads = 4;

void OldFiles::Remove(std::string path, Folder* folder) {
  if (threads_.size() < kThreads) {
    // Signals stay the run's own thread's to answer: a helper is born with
    // them all blocked.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Without a thread of its own, the file goes at once.
    if (threads_.empty()) {
      SystemError error = seam::calls.unlink_in(folder->fd, folder->NameOf(path));
      std::lock_guard<std::mutex> hold(lock_);
      Done(folder, error);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.emplace_back(std::move(path), folder);
  }
  queued_.notify_one();
}

// Called with the lock held.
void OldFiles::Done(Folder* folder, SystemError error) {
  done_.emplace_back(folder, static_cast<bool>(error));
  if (error && !error_) error_ = error;
}

void OldFiles::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    queued_.wait(hold, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::pair<std::string, Folder*> next = std::move(queue_.front());
    queue_.pop_front();
    ++working_;
    hold.unlock();
    // Through the session's own handle of the folder, open until Finish:
    // the run's other handles of it may close meanwhile.
    SystemError error = seam::calls.unlink_in(next.second->fd, next.second->NameOf(next.first));
    hold.lock();
    --working_;
    Done(next.second, error);
    if (queue_.empty() && working_ == 0) emptied_.notify_all();
  }
}

void OldFiles::Wait() {
  std::unique_lock<std::mutex> hold(lock_);
  emptied_.wait(hold, [this] { return queue_.empty() && working_ == 0; });
}

SystemError OldFiles::Finish() {
  std::vector<std::pair<Folder*, bool>> done;
  SystemError error;
  {
    std::unique_lock<std::mutex> hold(lock_);
    emptied_.wait(hold, [this] { return queue_.empty() && working_ == 0; });
    done.swap(done_);
    error = std::exchange(error_, SystemError{});
  }
  // The folders are the session's, touched by its own thread only.
  for (auto [folder, failed] : done) {
    folder->touched = true;
    if (failed) folder->journal.Keep();
  }
  return error;
}

}  // namespace plat::detail
