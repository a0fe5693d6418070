// Strings placed directly in front of an inaccessible page, so that a routine
// reading a word past the end of its string faults. The header must stay 4-byte
// aligned (the sanitizer build checks every access to it), so up to three
// readable bytes may follow the terminator; for lengths n with n + 1 a multiple
// of 4 the terminator is the last readable byte.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/byte_string.h"

class GuardedArena {
 public:
  explicit GuardedArena(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    readable_ = (capacity + sizeof(ByteStringHeader) + 4 + page_ - 1) / page_ * page_;
    void* block = mmap(nullptr, readable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(block);
    if (mprotect(base_ + readable_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  }
  ~GuardedArena() { munmap(base_, readable_ + page_); }
  GuardedArena(const GuardedArena&) = delete;
  GuardedArena& operator=(const GuardedArena&) = delete;

  // A constant string (never freed) holding text, ending at the guard page as
  // described above. It is valid until the next Place; "" gives a non-null block
  // of length 0.
  ByteString Place(const std::string& text) {
    const size_t length = text.size();
    if (length + sizeof(ByteStringHeader) + 4 > readable_) throw std::length_error("arena too small");
    const size_t align = alignof(ByteStringHeader);
    const size_t padding = (align - (length + 1) % align) % align;
    char* first = base_ + readable_ - 1 - length - padding;
    auto* header = reinterpret_cast<ByteStringHeader*>(first - sizeof(ByteStringHeader));
    header->RefCount = kConstantRefCount;
    header->Length = static_cast<int32_t>(length);
    std::memcpy(first, text.data(), length);
    first[length] = '\0';
    return ByteString::Adopt(first);
  }

 private:
  size_t page_ = 0;
  size_t readable_ = 0;
  char* base_ = nullptr;
};
