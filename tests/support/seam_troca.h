// Swaps the system-call table for a test and puts the system's back on
// every way out.
#pragma once

#include "platform/seam.h"

class TrocaDoSeam {
 public:
  TrocaDoSeam() : antes_(plat::seam::calls) {}
  ~TrocaDoSeam() { plat::seam::calls = antes_; }
  TrocaDoSeam(const TrocaDoSeam&) = delete;
  TrocaDoSeam& operator=(const TrocaDoSeam&) = delete;
  plat::seam::Calls* operator->() { return &plat::seam::calls; }

 private:
  plat::seam::Calls antes_;
};
