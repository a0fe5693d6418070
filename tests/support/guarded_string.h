// Strings, bytes and regions placed directly against inaccessible pages, so
// that code reading past them faults at once, and the one way the tests turn
// such a fault into a test failure. The sanitizers do not see reads done in
// inline assembly or by whole words inside a malloc block's rounding; this does.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/byte_string.h"
#include "platform/fault_guard.h"

namespace morvane {

// Which byte of a placed string is the last readable one.
enum class GuardedEnd {
  kTerminator,     // the terminator; the length must be 3 more than a multiple of 4
  kLastCharacter,  // the last character, the terminator is not readable; the length must be a non-zero multiple of 4
  kPadded,         // the terminator, followed by the 0 to 3 bytes that keep the header aligned; any length
};

// One readable region ending at an inaccessible page. Each placement goes to the
// end of the region and overwrites the one before, so a string or pointer it
// returned is valid until the next placement or the arena's end.
class GuardedArena {
 public:
  // capacity: the longest string (or byte run) that will be placed.
  explicit GuardedArena(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (capacity + sizeof(ByteStringHeader) + alignof(ByteStringHeader) + page_ - 1) / page_ * page_;
    void* block = mmap(nullptr, readable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(block);
    if (mprotect(base_ + readable_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  }
  ~GuardedArena() { munmap(base_, readable_ + page_); }
  GuardedArena(const GuardedArena&) = delete;
  GuardedArena& operator=(const GuardedArena&) = delete;

  // The bytes end at the guard: their last one is the last readable byte.
  const char* PlaceBytes(const std::string& bytes) {
    CheckFits(bytes.size());
    char* start = End() - bytes.size();
    std::memcpy(start, bytes.data(), bytes.size());
    return start;
  }

  // A constant string (never written or freed through it) holding text, its end
  // placed as `end` says. The header ahead of the text must stay 4-byte aligned,
  // which is why kTerminator and kLastCharacter accept only some lengths. The
  // terminator byte need not be 0: nothing may rely on its value. "" with
  // kPadded gives a non-null block of length 0.
  ByteString Place(const std::string& text, GuardedEnd end = GuardedEnd::kTerminator, char terminator = '\0') {
    const size_t length = text.size();
    const size_t align = alignof(ByteStringHeader);
    size_t tail = 0;  // bytes from the first character to the guard
    switch (end) {
      case GuardedEnd::kTerminator:
        if ((length + 1) % align != 0) throw std::invalid_argument("the terminator at the guard needs a length of 3 mod 4");
        tail = length + 1;
        break;
      case GuardedEnd::kLastCharacter:
        if (length == 0 || length % align != 0)
          throw std::invalid_argument("the last character at the guard needs a non-zero length that is a multiple of 4");
        tail = length;
        break;
      case GuardedEnd::kPadded:
        tail = (length + 1 + align - 1) / align * align;
        break;
    }
    CheckFits(tail + sizeof(ByteStringHeader));
    char* first = End() - tail;
    auto* header = reinterpret_cast<ByteStringHeader*>(first - sizeof(ByteStringHeader));
    header->RefCount = kConstantRefCount;
    header->Length = static_cast<int32_t>(length);
    std::memcpy(first, text.data(), length);
    if (end != GuardedEnd::kLastCharacter) first[length] = terminator;
    return ByteString::Adopt(first);
  }

 private:
  char* End() const { return base_ + readable_; }
  void CheckFits(size_t size) const {
    if (size > readable_) throw std::length_error("guarded arena too small");
  }

  size_t page_ = 0;
  size_t readable_ = 0;
  char* base_ = nullptr;
};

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
