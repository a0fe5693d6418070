// A constant string placed at the very end of a readable page, with an
// inaccessible page behind it, so that any read past its last readable byte
// faults. The last readable byte is either the last character or the
// terminator; the terminator byte can be set to something other than zero, as
// nothing may rely on its value. Run the code under test inside a FaultGuard to
// turn such a fault into an exception.
#pragma once

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/byte_string.h"
#include "platform/memory_protection.h"

class PageEndString {
 public:
  enum TLastReadable { kLastCharacter, kTerminator };

  PageEndString(const std::string& text, TLastReadable last, char terminator = '\0') {
    const size_t page = GetPageSize();
    const size_t tail = text.size() + (last == kTerminator ? 1 : 0);
    // The header ahead of the text must stay 4-byte aligned.
    if (text.empty() || tail % 4 != 0 || tail + sizeof(ByteStringHeader) > page)
      throw std::invalid_argument("a page-end string needs a non-empty text whose tail is a multiple of 4");
    void* region = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::runtime_error("mmap failed");
    region_ = static_cast<char*>(region);
    guard_ = region_ + page;
    VirtualProtect(guard_, 1, PAGE_NOACCESS, nullptr);
    char* first = guard_ - tail;
    auto* header = reinterpret_cast<ByteStringHeader*>(first - sizeof(ByteStringHeader));
    header->RefCount = kConstantRefCount;  // never freed, never written
    header->Length = static_cast<int32_t>(text.size());
    std::memcpy(first, text.data(), text.size());
    if (last == kTerminator) first[text.size()] = terminator;
    string_ = ByteString::Adopt(first);
  }
  ~PageEndString() {
    string_.Detach();
    VirtualProtect(guard_, 1, PAGE_READWRITE, nullptr);
    munmap(region_, 2 * GetPageSize());
  }
  PageEndString(const PageEndString&) = delete;
  PageEndString& operator=(const PageEndString&) = delete;

  const ByteString& Get() const noexcept { return string_; }

 private:
  char* region_;
  char* guard_;
  ByteString string_;
};
