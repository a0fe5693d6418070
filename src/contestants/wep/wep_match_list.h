// The match positions of one replace-all call of the WEP routines.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/byte_string.h"

namespace morvane {

// Positions are recorded in ascending order. The first StaticBufferSize of them
// live inside the object, that is on the caller's stack, so the common case
// allocates nothing; beyond that the list moves to a heap block whose capacity
// grows by half (16, 24, 36, 54, 81, 121, ... for 16), so it is reallocated
// O(log n) times. The heap block is freed on every exit, exceptions included.
template <int32_t StaticBufferSize>
class TMatchList {
  static_assert(StaticBufferSize >= 2, "growth by half needs a capacity of at least 2");

 public:
  TMatchList() noexcept = default;
  TMatchList(const TMatchList&) = delete;
  TMatchList& operator=(const TMatchList&) = delete;
  ~TMatchList() {
    if (OnHeap()) std::free(Buffer);
  }

  void Add(int32_t Found) {
    if (Matches == BufSize) Grow();
    Buffer[Matches++] = Found;
  }

  int32_t Count() const noexcept { return Matches; }
  int32_t Capacity() const noexcept { return BufSize; }
  bool OnHeap() const noexcept { return Buffer != StaticBuffer; }
  const int32_t* begin() const noexcept { return Buffer; }
  const int32_t* end() const noexcept { return Buffer + Matches; }

 private:
  void Grow() {
    // A list never holds more positions than a string has characters, so the
    // capacity stays within int32 even where growth by half would overshoot.
    const int64_t Grown = int64_t{BufSize} + BufSize / 2;
    const int32_t NewSize = Grown > INT32_MAX ? INT32_MAX : static_cast<int32_t>(Grown);
    const size_t Bytes = static_cast<size_t>(NewSize) * sizeof(int32_t);
    void* Block = OnHeap() ? std::realloc(Buffer, Bytes) : std::malloc(Bytes);
    if (!Block) RaiseOutOfMemory();
    if (!OnHeap()) std::memcpy(Block, StaticBuffer, sizeof(StaticBuffer));
    Buffer = static_cast<int32_t*>(Block);
    BufSize = NewSize;
  }

  int32_t StaticBuffer[StaticBufferSize];  // left uninitialised: only [0, Matches) is read
  int32_t* Buffer = StaticBuffer;
  int32_t BufSize = StaticBufferSize;
  int32_t Matches = 0;
};

// Stack part of the match list of StringReplace_WEP_IA32_17 and _18: 16 KiB,
// more than any input of the workbench produces, so their lists stay off the
// heap there; a source with more matches continues on the heap instead of
// overrunning the stack.
inline constexpr int32_t STACKMATCHLISTSIZE = 4096;

}  // namespace morvane
