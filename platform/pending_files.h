// The files a replace session holds, on every system: the one being
// written, and those finished and waiting for the next commit. Whatever is
// dropped loses only its temporary file; its target was never touched.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace plat {

template <typename Entry>
struct PendingFiles {
  std::vector<Entry> pending;
  Entry current;
  bool has_current = false;

  PendingFiles() = default;
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;
  ~PendingFiles() { DropAll(); }

  // Each system's entry knows what it holds: its temporary file, and what
  // else was made for it.
  static void Drop(Entry& entry) { entry.Discard(); }
  void DropAll() {
    Abandon();
    for (Entry& entry : pending) Drop(entry);
    pending.clear();
  }
  void Start(Entry entry) {
    Abandon();
    current = std::move(entry);
    has_current = true;
  }
  void Abandon() {
    if (!has_current) return;
    Drop(current);
    has_current = false;
  }
  // The file being written is complete: it joins those awaiting a commit.
  void Enqueue() {
    pending.push_back(std::move(current));
    has_current = false;
  }
  std::vector<std::string> Temps() const {
    std::vector<std::string> temps;
    for (const Entry& entry : pending) temps.push_back(entry.temp);
    return temps;
  }
  // After a commit: every file not put in place loses its temporary file.
  void DropUnplaced() {
    for (Entry& entry : pending) Drop(entry);
    pending.clear();
  }
};

}  // namespace plat
