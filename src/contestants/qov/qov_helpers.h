// The QOV family's private kit: case tables and folding, forward block copies,
// character searches, first-occurrence and all-occurrence substring searches.
// Positions are 1-based, 0 means "not found".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/byte_string.h"

namespace morvane {

// Case folding through the family's two 256-entry tables, built at start-up
// from the active code page's casing (upper first). Index and value are
// character codes. Calling an Initialize routine again rebuilds its table from
// the code page active then.
extern std::array<unsigned char, 256> UpperCaseLookUpTable;
extern std::array<unsigned char, 256> LowerCaseLookUpTable;
void InitializeUpperCaseLookUpTable();
void InitializeLowerCaseLookUpTable();
ByteString UpperCaseQOVPas32(const ByteString& S);
ByteString UpperCaseQOV_IA32_18(const ByteString& S);
ByteString LowerCaseQOV_IA32_1(const ByteString& S);

// Forward copies, lowest address first, so Dest must not overlap Source from
// above. The IA32 and MMX versions need count >= 1; the SSE and SSE2 versions
// accept 0. No count may be negative.
void MoveForward_QOV_IA32_2(const void* Source, void* Dest, int32_t count);
void MoveForward_QOV_MMX_1(const void* Source, void* Dest, int32_t count);
void MoveForward_QOV_SSE_1(const void* Source, void* Dest, int32_t Count);
void MoveForward_QOV_SSE2_3(const void* Source, void* Dest, int32_t Count);
// The two size thresholds of MoveForward_QOV_SSE2_3: from 56 up to SPLIT1
// bytes it copies with plain 4-byte moves; from L2CACHESIZE bytes on (past the
// destination's alignment) it bypasses the caches with streaming stores.
extern const volatile uint32_t SPLIT1;
extern const volatile uint32_t L2CACHESIZE;

// First position of Chr in Str. CharPosQOVSSE_2 requires a non-empty Str.
int32_t CharPosQOVMMX1(char Chr, const ByteString& Str);
int32_t CharPosQOVSSE_1(char Chr, const ByteString& Str);
int32_t CharPosQOVSSE_2(char Chr, const ByteString& Str);

// First occurrence of SubString in Str (pattern first). Only Pos_QOV_MMX_1
// tests for empty inputs; the others require both non-empty.
int32_t Pos_QOV_Pas_1(const ByteString& SubString, const ByteString& Str);
int32_t Pos_QOV_MMX_1(const ByteString& SubString, const ByteString& Str);
int32_t Pos_QOV_MMX_2(const ByteString& SubString, const ByteString& Str);
int32_t Pos_QOV_SSE_5(const ByteString& SubString, const ByteString& Str);
int32_t Pos_QOV_SSE_6(const ByteString& SubString, const ByteString& Str);
int32_t Pos_QOV_SSE_7(const ByteString& SubString, const ByteString& Str);

// The positions an all-occurrence search finds: a dynamic array whose block
// SetLength resizes to exactly the length asked for, keeping the contents (a
// realloc), so that growing it in fixed steps costs what those steps cost; a
// std::vector would grow its block geometrically instead. New elements are 0.
class TPosEZResults {
 public:
  // Resizes block to bytes > 0 keeping its first bytes, or gives nullptr when
  // there is no memory for it (block stays as it was); bytes 0 frees block.
  using ResizeBlock = void* (*)(void* block, size_t bytes) noexcept;
  // std::realloc and std::free, so the process's memory manager serves the block.
  static void* ReallocateBlock(void* block, size_t bytes) noexcept;

  explicit TPosEZResults(ResizeBlock resize = ReallocateBlock) noexcept : resize_(resize) {}
  ~TPosEZResults() { resize_(items_, 0); }
  TPosEZResults(const TPosEZResults&) = delete;
  TPosEZResults& operator=(const TPosEZResults&) = delete;

  // Raises the runtime's out-of-memory exception, the array unchanged, when
  // the block cannot be had.
  void SetLength(int32_t length);
  int32_t Length() const noexcept { return length_; }
  int32_t& operator[](int32_t index) noexcept { return items_[index]; }
  int32_t operator[](int32_t index) const noexcept { return items_[index]; }
  const int32_t* begin() const noexcept { return items_; }
  const int32_t* end() const noexcept { return items_ + length_; }

 private:
  ResizeBlock resize_;
  int32_t* items_ = nullptr;
  int32_t length_ = 0;
};

// Every non-overlapping occurrence, leftmost first; Result's length is exactly
// the number of matches.
void PosEZ_QOV_Pas_9(const ByteString& SubString, const ByteString& Str, TPosEZResults& Result);
void PosEZ_QOV_Pas_10(const ByteString& SubString, const ByteString& Str, TPosEZResults& Result);
void PosEZ_QOV_Pas_11(const ByteString& SubString, const ByteString& Str, TPosEZResults& Result);

}  // namespace morvane
