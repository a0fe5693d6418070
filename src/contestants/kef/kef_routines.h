// The KEF unit's private routines, visible to its own tests. Positions are
// 1-based.
#pragma once

#include <cstdint>

#include "platform/byte_string.h"

namespace morvane {

// Copies Count >= 0 bytes between ranges that do not overlap, front to back:
// 16-byte blocks through MMX registers (clearing the MMX state afterwards), then
// at most one 8-byte step and a branch for the last 0 to 8 bytes.
void MyMove(const void* Source, void* Dest, int32_t Count);
// MyMove with the source given as a string's text.
void MyMove2(const ByteString& Source, void* Dest, int32_t Count);

// The unit's upper-case table, built once at start-up for the code page active
// then; read-only afterwards.
extern unsigned char vAnsiUpperTable[256];

// Position of charToFind at or after startPos, or -1. stringSearched is not empty.
int32_t StrFindHelper(const ByteString& stringSearched, char charToFind, int32_t startPos);
// First occurrence starting at or after startPos, or 0; exact or through the table.
int32_t StrFind(const ByteString& stringSearched, const ByteString& stringToFind, int32_t startPos);
int32_t StrIFind(const ByteString& stringSearched, const ByteString& refStringToFind, int32_t startPos);

// The match positions of a replace-all: 16 entries inside the object (so on the
// caller's stack), then a heap block whose capacity grows by half each time.
class TMatchPositions {
 public:
  static constexpr int32_t STATICCAPACITY = 16;

  TMatchPositions() noexcept = default;
  TMatchPositions(const TMatchPositions&) = delete;
  TMatchPositions& operator=(const TMatchPositions&) = delete;
  ~TMatchPositions();

  void Add(int32_t position) {
    if (bufferCount == bufferCapacity) Grow();
    buffer[bufferCount++] = position;
  }
  int32_t Count() const noexcept { return bufferCount; }
  int32_t Capacity() const noexcept { return bufferCapacity; }
  bool OnStack() const noexcept { return buffer == staticBuffer; }
  int32_t operator[](int32_t index) const noexcept { return buffer[index]; }

 private:
  void Grow();

  int32_t staticBuffer[STATICCAPACITY];
  int32_t* buffer = staticBuffer;
  int32_t bufferCount = 0;
  int32_t bufferCapacity = STATICCAPACITY;
};

}  // namespace morvane
