/*
 * Places bytes against an inaccessible page, so that a read running on into it faults at once.
 * Both placement methods first call Reserve, which keeps the current block if it is large enough
 * and otherwise replaces it, then count back from End() to find where the bytes start. Since they
 * share one block, each placement may overwrite the last.
 */
#include "platform/guarded_arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/memory_protection.h"

namespace morvane {

namespace {

// Room kept beyond each placement, so that growing by a few characters does
// not allocate anew each time.
constexpr size_t kGrowthSlack = 4096;

}  // namespace

GuardedArena::GuardedArena(size_t capacity) { Reserve(capacity + sizeof(ByteStringHeader) + alignof(ByteStringHeader)); }

GuardedArena::~GuardedArena() { Release(); }

void GuardedArena::Release() noexcept {
  if (!base_) return;
  uint32_t previous = 0;
  // The guard page must be accessible again before free, since the allocator may write to it or
  // reuse it.
  VirtualProtect(base_ + readable_, GetPageSize(), PAGE_READWRITE, &previous);
  std::free(base_);
  base_ = nullptr;
  readable_ = 0;
}

void GuardedArena::Reserve(size_t bytes) {
  if (bytes <= readable_) return;
  // Releasing first means that a failure below leaves the arena empty, and a later call starts
  // afresh.
  Release();
  const size_t page = GetPageSize();
  // Rounds up to whole pages: with 4096-byte pages, 5000 bytes give 8192 readable ones, then the
  // guard.
  const size_t readable = (bytes + page - 1) / page * page;
  char* block = static_cast<char*>(std::aligned_alloc(page, readable + page));
  if (!block) throw EOutOfMemory();
  uint32_t previous = 0;
  if (!VirtualProtect(block + readable, page, PAGE_NOACCESS, &previous)) {
    std::free(block);
    throw Exception("Cannot protect the guard page of a guarded string");
  }
  base_ = block;
  readable_ = readable;
}

const char* GuardedArena::PlaceBytes(const std::string& bytes) {
  Reserve(bytes.size() + kGrowthSlack);
  char* start = End() - bytes.size();
  std::memcpy(start, bytes.data(), bytes.size());
  return start;
}

ByteString GuardedArena::Place(const std::string& text, GuardedEnd end, char terminator) {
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
      // Length 5 with alignment 4 gives a tail of 8: five characters, the terminator and two zero
      // bytes.
      tail = (length + 1 + align - 1) / align * align;
      break;
  }
  Reserve(tail + sizeof(ByteStringHeader) + kGrowthSlack);
  char* first = End() - tail;
  auto* header = ByteString::Header(first);
  header->RefCount = kConstantRefCount;
  header->Length = static_cast<int32_t>(length);
  std::memcpy(first, text.data(), length);
  // With kLastCharacter, first[length] already lies in the guard page, so writing a terminator
  // would fault.
  if (end != GuardedEnd::kLastCharacter) {
    first[length] = terminator;
    std::memset(first + length + 1, 0, tail - length - 1);
  }
  return ByteString::Adopt(first);
}

}  // namespace morvane
