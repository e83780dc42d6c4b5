// Waiting out another program that holds a file for a moment: virus
// scanners, search indexers and sync agents open each new or changed file
// briefly, and Windows programs that meet them try again for a second or
// two rather than fail.
#pragma once

#include <windows.h>

#include <algorithm>

#include "platform/files.h"

namespace plat {

// Another program has the file open in a way that refuses this use, or the
// file is being deleted (which reads as access denied): worth trying again.
inline bool Transient(SystemError error) {
  return error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_LOCK_VIOLATION ||
         error.code == ERROR_ACCESS_DENIED;
}

// Waits that grow from 10 ms to 250 ms, about two seconds in all.
class Backoff {
 public:
  // False once the time is spent; otherwise waits and returns true.
  bool Wait() {
    const ULONGLONG spent = GetTickCount64() - start_;
    if (spent >= kBudgetMs) return false;
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(delay_, kBudgetMs - spent)));
    delay_ = std::min<DWORD>(delay_ * 2, 250);
    return true;
  }

 private:
  static constexpr ULONGLONG kBudgetMs = 2000;
  ULONGLONG start_ = GetTickCount64();
  DWORD delay_ = 10;
};

}  // namespace plat
