#include "platform/guarded_arena.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/memory_protection.h"

namespace morvane {

namespace {

// Room added when an arena grows, so that growing by a few characters does
// not map it anew each time.
constexpr size_t kGrowthSlack = 4096;

}  // namespace

GuardedArena::GuardedArena(size_t capacity) { Reserve(capacity + sizeof(ByteStringHeader) + alignof(ByteStringHeader)); }

GuardedArena::~GuardedArena() {
  if (base_) munmap(base_, readable_ + GetPageSize());
}

void GuardedArena::Reserve(size_t bytes) {
  if (bytes <= readable_) return;
  const size_t page = GetPageSize();
  const size_t readable = (bytes + page - 1) / page * page;
  void* block = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) throw EOutOfMemory();
  char* const base = static_cast<char*>(block);
  if (mprotect(base + readable, page, PROT_NONE) != 0) {
    const int error = errno;
    munmap(block, readable + page);
    throw EOSError(error, "mprotect");
  }
  if (base_) munmap(base_, readable_ + page);
  base_ = base;
  readable_ = readable;
}

const char* GuardedArena::PlaceBytes(const std::string& bytes) {
  if (bytes.size() > readable_) Reserve(bytes.size() + kGrowthSlack);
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
      tail = (length + 1 + align - 1) / align * align;
      break;
  }
  if (tail + sizeof(ByteStringHeader) > readable_) Reserve(tail + sizeof(ByteStringHeader) + kGrowthSlack);
  char* first = End() - tail;
  auto* header = ByteString::Header(first);
  header->RefCount = kConstantRefCount;
  header->Length = static_cast<int32_t>(length);
  std::memcpy(first, text.data(), length);
  if (end != GuardedEnd::kLastCharacter) {
    first[length] = terminator;
    std::memset(first + length + 1, 0, tail - length - 1);
  }
  return ByteString::Adopt(first);
}

}  // namespace morvane
