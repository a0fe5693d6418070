// Bytes placed directly in front of an inaccessible page, so that code reading
// past them faults at once. The sanitizers do not see reads done in inline
// assembly; this does.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/byte_string.h"
#include "platform/fault_guard.h"

class GuardedPage {
 public:
  explicit GuardedPage(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (capacity + page_ - 1) / page_ + 1;
    void* block = mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(block);
    guard_ = base_ + (pages_ - 1) * page_;
    if (mprotect(guard_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  }
  ~GuardedPage() {
    text_.Detach();
    munmap(base_, pages_ * page_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  // The bytes end at the guard: their last one is the last readable byte.
  const char* Bytes(const std::string& bytes) {
    char* start = guard_ - bytes.size();
    std::memcpy(start, bytes.data(), bytes.size());
    return start;
  }

  // A constant string whose terminator is the last readable byte. Its header
  // must be aligned, so the length must be 3 more than a multiple of 4. Strings
  // that share it must be gone before this object is.
  const ByteString& Text(const std::string& text) {
    if ((text.size() + 1) % alignof(ByteStringHeader) != 0)
      throw std::invalid_argument("guarded text length must be 3 mod 4");
    const std::string block = std::string(sizeof(ByteStringHeader), '\0') + text + '\0';
    char* characters = const_cast<char*>(Bytes(block)) + sizeof(ByteStringHeader);
    auto* header = ByteString::Header(characters);
    header->RefCount = kConstantRefCount;  // never written or freed through the string
    header->Length = static_cast<int32_t>(text.size());
    text_.Detach();
    text_ = ByteString::Adopt(characters);
    return text_;
  }

 private:
  size_t page_ = 0;
  size_t pages_ = 0;
  char* base_ = nullptr;
  char* guard_ = nullptr;
  ByteString text_;
};

// Runs call with processor faults turned into a test failure naming what ran.
template <typename Call>
void ExpectNoFault(const std::string& what, Call call) {
  InstallFaultGuard();
  try {
    FaultGuard guard;
    call();
  } catch (const EProcessorFault& fault) {
    ADD_FAILURE() << fault.what() << " in " << what;
  }
}
