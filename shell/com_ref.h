// Holds one COM interface and releases it on every way out.
#pragma once

#include <unknwn.h>

namespace shell {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p_) p_->Release();
  }

  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  // Where a creating call stores the interface; only while empty.
  T** Put() { return &p_; }
  void** PutVoid() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

}  // namespace shell
