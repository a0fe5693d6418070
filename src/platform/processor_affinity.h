// Pinning the calling thread to one logical processor for a while.
#pragma once

#include <vector>

namespace morvane {

// Lets the calling thread run only on these processors; raises EOSError when
// the system refuses (a processor outside the process's allowed set).
void SetThreadAffinity(const std::vector<int>& processors);

// Pins the calling thread to one processor and gives it back the processors
// it had when it is destroyed, however the scope ends.
class ScopedThreadAffinity {
 public:
  explicit ScopedThreadAffinity(int processor);
  ~ScopedThreadAffinity();
  ScopedThreadAffinity(const ScopedThreadAffinity&) = delete;
  ScopedThreadAffinity& operator=(const ScopedThreadAffinity&) = delete;

 private:
  std::vector<int> previous_;
};

}  // namespace morvane
