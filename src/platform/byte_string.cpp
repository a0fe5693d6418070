/*
 * Holds the allocating half of ByteString: creating, resizing, copying on write and joining
 * blocks. A block is changed in place only when its reference count is exactly 1; shared blocks
 * and constants are replaced by a fresh copy, and the old reference is dropped afterwards.
 */
#include "platform/byte_string.h"

#include <cstdlib>

#include "platform/errors.h"

namespace morvane {

static_assert(sizeof(ByteStringHeader) == 8, "the header is two 32-bit fields");

void RaiseOutOfMemory() { throw EOutOfMemory(); }

char* ByteString::AllocateBlock(int32_t count) {
  if (count <= 0) return nullptr;
  // Header, characters and terminator: 5 characters take 8 + 5 + 1 = 14 bytes.
  void* block = std::malloc(sizeof(ByteStringHeader) + static_cast<size_t>(count) + 1);
  if (!block) RaiseOutOfMemory();
  auto* header = static_cast<ByteStringHeader*>(block);
  header->RefCount = 1;
  header->Length = count;
  char* text = reinterpret_cast<char*>(header + 1);
  text[count] = '\0';
  return text;
}

void ByteString::FreeBlock(ByteStringHeader* header) noexcept { std::free(header); }

void ByteString::SetLength(int32_t count) {
  if (count <= 0) {
    Clear();
    return;
  }
  if (text_ && Header(text_)->RefCount == 1) {
    void* block = std::realloc(Header(text_), sizeof(ByteStringHeader) + static_cast<size_t>(count) + 1);
    // A failed realloc leaves the old block alive and text_ still points to it, so the string is
    // unchanged when this raises.
    if (!block) RaiseOutOfMemory();
    auto* header = static_cast<ByteStringHeader*>(block);
    header->Length = count;
    text_ = reinterpret_cast<char*>(header + 1);
    text_[count] = '\0';
    return;
  }
  char* fresh = AllocateBlock(count);
  const int32_t keep = Length() < count ? Length() : count;
  // Copied before the release below, which may free the source. When growing, the characters past
  // keep are left unset for the caller to fill.
  if (keep > 0) std::memcpy(fresh, text_, static_cast<size_t>(keep));
  ReleaseText(text_);
  text_ = fresh;
}

void ByteString::MakeUnique() {
  if (!text_ || Header(text_)->RefCount == 1) return;
  const int32_t length = Length();
  char* fresh = AllocateBlock(length);
  if (length > 0) std::memcpy(fresh, text_, static_cast<size_t>(length));
  ReleaseText(text_);
  text_ = fresh;
}

ByteString& ByteString::operator+=(const ByteString& tail) {
  // Read before SetLength, which would change it when the tail is this string.
  const int32_t tail_length = tail.Length();
  if (tail_length <= 0) return *this;
  if (IsEmpty()) {
    *this = tail;
    return *this;
  }
  const int32_t old_length = Length();
  // Added in 64 bits, as the sum of two int32 lengths can overflow.
  if (static_cast<int64_t>(old_length) + tail_length > INT32_MAX) RaiseOutOfMemory();
  // The tail may be this very string: keep a reference across the reallocation.
  const ByteString keep_tail = tail;
  // Appending "ab" to itself: keep_tail raises the count to 2, so this copies into a new block of
  // 4 and the old "ab" stays readable.
  SetLength(old_length + tail_length);
  std::memcpy(text_ + old_length, keep_tail.text_, static_cast<size_t>(tail_length));
  return *this;
}

ByteString operator+(const ByteString& a, const ByteString& b) {
  // With one side empty the result shares the other's block instead of copying it; two empty sides
  // give the null string.
  if (b.IsEmpty()) return a.IsEmpty() ? ByteString() : a;
  if (a.IsEmpty()) return b;
  const int32_t a_length = a.Length();
  const int32_t b_length = b.Length();
  if (static_cast<int64_t>(a_length) + b_length > INT32_MAX) RaiseOutOfMemory();
  ByteString result = ByteString::WithLength(a_length + b_length);
  std::memcpy(result.text_, a.text_, static_cast<size_t>(a_length));
  std::memcpy(result.text_ + a_length, b.text_, static_cast<size_t>(b_length));
  return result;
}

}  // namespace morvane
