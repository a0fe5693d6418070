// Strings, bytes and regions placed directly against inaccessible pages, so
// that code reading past them faults at once, and the one way the tests turn
// such a fault into a test failure. Strings are placed by the program's own
// GuardedArena.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/byte_string.h"
#include "platform/fault_guard.h"
#include "platform/guarded_arena.h"

namespace morvane {

// Pages [inaccessible][usable ...][inaccessible]: a routine that touches a
// byte just before or after the usable range faults.
class GuardedRegion {
 public:
  explicit GuardedRegion(size_t size) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    usable_ = (size + page_ - 1) / page_ * page_;
    void* block = mmap(nullptr, usable_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(block);
    mprotect(base_, page_, PROT_NONE);
    mprotect(base_ + page_ + usable_, page_, PROT_NONE);
  }
  ~GuardedRegion() { munmap(base_, usable_ + 2 * page_); }
  GuardedRegion(const GuardedRegion&) = delete;
  GuardedRegion& operator=(const GuardedRegion&) = delete;

  char* Begin() const { return base_ + page_; }
  char* End() const { return Begin() + usable_; }
  void MakeReadOnly() const { mprotect(Begin(), usable_, PROT_READ); }

 private:
  char* base_ = nullptr;
  size_t page_ = 0;
  size_t usable_ = 0;
};

// One page that can be neither read nor written, mapped once for the process:
// touching it raises a real SIGSEGV.
inline const volatile char* InaccessiblePage() {
  static void* const page =
      mmap(nullptr, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) throw std::runtime_error("mmap failed");
  return static_cast<const volatile char*>(page);
}

// Runs call under a FaultGuard. A processor fault fails the current test with
// its message and what ran, and gives false; other exceptions pass through.
// Kept out of line: g++ 12 with UBSan has been seen to miscompile the guard's
// thread-local counter access when it is inlined into a large test body,
// reporting a null load that is not there.
[[gnu::noinline]] inline bool ExpectNoFault(const std::string& what, const std::function<void()>& call) {
  InstallFaultGuard();
  try {
    FaultGuard guard;
    call();
    return true;
  } catch (const EProcessorFault& fault) {
    ADD_FAILURE() << fault.what() << " in " << what;
    return false;
  }
}

}  // namespace morvane
