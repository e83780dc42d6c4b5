// The files a replace session holds, on every system: those finished and
// waiting for the next commit. Whatever is dropped loses only its temporary
// file; its target was never touched.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace plat {

template <typename Entry>
struct PendingFiles {
  std::vector<Entry> pending;

  PendingFiles() = default;
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;
  ~PendingFiles() { DropAll(); }

  // Each system's entry knows what it holds: its temporary file, and what
  // else was made for it.
  void DropAll() {
    for (Entry& entry : pending) entry.Discard();
    pending.clear();
  }
  std::vector<std::string> Temps() const {
    std::vector<std::string> temps;
    for (const Entry& entry : pending) temps.push_back(entry.temp);
    return temps;
  }
  // After a commit: every file not put in place loses its temporary file.
  void DropUnplaced() { DropAll(); }
};

}  // namespace plat
