#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/guarded_string.h"
#include "contestants/qov/qov_helpers.h"
#include "platform/byte_string.h"
#include "platform/code_page.h"

namespace morvane {

namespace {

// ---------------------------------------------------------------- copies

using TMove = void (*)(const void* Source, void* Dest, int32_t Count);

struct CopyRoutine {
  const char* Name;
  TMove Move;
  int32_t SmallestCount;  // 1 where a zero count is outside the contract
};

const CopyRoutine kCopyRoutines[] = {
    {"MoveForward_QOV_IA32_2", MoveForward_QOV_IA32_2, 1},
    {"MoveForward_QOV_MMX_1", MoveForward_QOV_MMX_1, 1},
    {"MoveForward_QOV_SSE_1", MoveForward_QOV_SSE_1, 0},
    {"MoveForward_QOV_SSE2_3", MoveForward_QOV_SSE2_3, 0},
};

constexpr unsigned char kGuard = 0xA5;
constexpr size_t kGuardBytes = 32;

// Pseudo-random bytes without the guard value, so a byte written out of
// place never looks like an intact guard.
std::vector<unsigned char> SourceBytes(size_t count) {
  std::vector<unsigned char> bytes(count);
  uint32_t seed = 12345;
  for (auto& byte : bytes) {
    seed = seed * 134775813u + 1;
    byte = static_cast<unsigned char>(seed >> 24);
    if (byte == kGuard) byte = 0x5A;
  }
  return bytes;
}

// The abridged x87 tag byte: 0 when every register is empty, as after EMMS;
// any MMX instruction without EMMS afterwards leaves all eight tagged in use.
int X87TagBits() {
  alignas(16) unsigned char area[512];
  asm volatile("fxsave %0" : "=m"(area));
  return area[4];
}

// Copies count bytes from source + sourceOffset into a guarded destination at
// offset destOffset; returns "" or a description of the first wrong byte.
class CopyBench {
 public:
  explicit CopyBench(size_t largestCount)
      : source_(SourceBytes(largestCount + 32)), dest_(kGuardBytes + 32 + largestCount + kGuardBytes) {}

  std::string Run(TMove move, int32_t count, size_t sourceOffset, size_t destOffset) {
    unsigned char* area = Aligned(dest_.data());
    const size_t used = kGuardBytes + destOffset + static_cast<size_t>(count) + kGuardBytes;
    std::memset(area, kGuard, used);
    unsigned char* dest = area + kGuardBytes + destOffset;
    const unsigned char* source = Aligned(source_.data()) + sourceOffset;
    move(source, dest, count);
    for (unsigned char* p = area; p < dest; ++p)
      if (*p != kGuard) return "wrote " + std::to_string(dest - p) + " byte(s) before the destination";
    for (int32_t i = 0; i < count; ++i)
      if (dest[i] != source[i]) return "wrong byte at offset " + std::to_string(i);
    for (size_t i = 0; i < kGuardBytes; ++i)
      if (dest[count + i] != kGuard) return "wrote byte " + std::to_string(i) + " after the destination";
    return "";
  }

 private:
  // The first 16-byte boundary in the buffer, so offsets are addresses mod 16.
  template <typename T>
  static T* Aligned(T* p) {
    return p + (16 - reinterpret_cast<uintptr_t>(p) % 16) % 16;
  }

  std::vector<unsigned char> source_;
  std::vector<unsigned char> dest_;
};

void PrintTo(const CopyRoutine& routine, std::ostream* out) { *out << routine.Name; }

class CopyTest : public ::testing::TestWithParam<CopyRoutine> {};

// Counts 0..1000 cross every switch point of the short and medium paths
// (55/56, 150/151, 800/801); every pair of addresses modulo 16.
TEST_P(CopyTest, CopiesExactlyCountBytesForEveryCountAndAlignment) {
  const CopyRoutine& routine = GetParam();
  CopyBench bench(1000);
  for (int32_t count = routine.SmallestCount; count <= 1000; ++count)
    for (size_t sourceOffset = 0; sourceOffset < 16; ++sourceOffset)
      for (size_t destOffset = 0; destOffset < 16; ++destOffset)
        ASSERT_EQ(bench.Run(routine.Move, count, sourceOffset, destOffset), "")
            << "count " << count << ", source " << sourceOffset << ", dest " << destOffset << " mod 16";
}

TEST_P(CopyTest, LeavesTheMmxStateClear) {
  const CopyRoutine& routine = GetParam();
  CopyBench bench(240100);
  std::vector<int32_t> counts;
  for (int32_t count = routine.SmallestCount; count <= 1000; ++count) counts.push_back(count);
  counts.push_back(240100);  // the streaming path of the SSE copy
  for (int32_t count : counts)
    for (size_t sourceOffset = 0; sourceOffset < 16; ++sourceOffset) {
      ASSERT_EQ(bench.Run(routine.Move, count, sourceOffset, 0), "");
      const int tags = X87TagBits();
      if (tags != 0) asm volatile("emms");  // keep the failure from spilling into later tests
      ASSERT_EQ(tags, 0) << "count " << count << ", source " << sourceOffset << " mod 16";
    }
}

// Source and destination each placed against an inaccessible page, at the
// start and at the end of their regions; the source pages are read-only.
TEST_P(CopyTest, TouchesNothingOutsideTheTwoRanges) {
  const CopyRoutine& routine = GetParam();
  std::vector<int32_t> counts;
  for (int32_t count = routine.SmallestCount; count <= 1000; ++count) counts.push_back(count);
  for (int32_t threshold : {240000, 475000})
    for (int32_t count = threshold - 20; count <= threshold + 20; ++count) counts.push_back(count);
  const size_t largest = 475020;
  GuardedRegion sourceRegion(largest), destRegion(largest);
  const std::vector<unsigned char> bytes = SourceBytes(static_cast<size_t>(destRegion.End() - destRegion.Begin()));
  std::memcpy(sourceRegion.Begin(), bytes.data(), bytes.size());
  sourceRegion.MakeReadOnly();

  for (int32_t count : counts)
    for (bool sourceAtEnd : {false, true})
      for (bool destAtEnd : {false, true}) {
        const char* source = sourceAtEnd ? sourceRegion.End() - count : sourceRegion.Begin();
        char* dest = destAtEnd ? destRegion.End() - count : destRegion.Begin();
        const std::string what = "count " + std::to_string(count) + (sourceAtEnd ? ", source" : ", source not") +
                                 " at end" + (destAtEnd ? ", dest" : ", dest not") + " at end";
        ASSERT_TRUE(ExpectNoFault(what, [&] { routine.Move(source, dest, count); }));
        ASSERT_EQ(std::memcmp(dest, source, static_cast<size_t>(count)), 0) << "count " << count;
      }
}

INSTANTIATE_TEST_SUITE_P(QOV, CopyTest, ::testing::ValuesIn(kCopyRoutines),
                         [](const auto& info) { return std::string(info.param.Name); });

// The long-copy decisions are taken on what remains after the destination is
// aligned: each case puts that rest one below, at and one above the threshold
// with the source then 16-byte aligned, 8-byte aligned, or odd.
TEST(QovLongCopies, AgreeAroundTheirStreamingThresholds) {
  struct Case {
    const char* Name;
    TMove Move;
    int32_t Threshold;
  };
  const Case cases[] = {
      {"MoveForward_QOV_SSE_1", MoveForward_QOV_SSE_1, 240000},
      {"MoveForward_QOV_SSE2_3", MoveForward_QOV_SSE2_3, static_cast<int32_t>(L2CACHESIZE)},
  };
  for (const Case& test : cases) {
    CopyBench bench(static_cast<size_t>(test.Threshold) + 32);
    for (int32_t rest = test.Threshold - 1; rest <= test.Threshold + 1; ++rest)
      for (size_t alignedSource : {0, 8, 3})
        for (size_t destOffset = 0; destOffset < 16; ++destOffset) {
          const int32_t head = 16 - static_cast<int32_t>(destOffset);
          const size_t sourceOffset = (alignedSource + 16 - static_cast<size_t>(head)) % 16;
          ASSERT_EQ(bench.Run(test.Move, rest + head, sourceOffset, destOffset), "")
              << test.Name << ": rest " << rest << ", source " << alignedSource << " mod 16 after alignment, dest "
              << destOffset;
        }
  }
}

// The MMX-state check above must be able to fail.
TEST(QovMmxStateProbe, SeesAnMmxInstructionWithoutEmms) {
  asm volatile("pxor %%mm0, %%mm0" ::: "mm0");
  const int tags = X87TagBits();
  asm volatile("emms");
  EXPECT_NE(tags, 0);
  EXPECT_EQ(X87TagBits(), 0);
}

// ---------------------------------------------------------------- case tables

unsigned char Converted(void (*convert)(char*, uint32_t) noexcept, int code) {
  char character = static_cast<char>(code);
  convert(&character, 1);
  return static_cast<unsigned char>(character);
}

// Not rebuilt by the test: the tables are filled when the program starts.
TEST(QovCaseTables, HoldTheCodePageCasingOfEveryByte) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(UpperCaseLookUpTable[code], Converted(CharUpperBuffA, code)) << "code " << code;
    EXPECT_EQ(LowerCaseLookUpTable[code], Converted(CharLowerBuffA, code)) << "code " << code;
  }
  struct Entry {
    int Code, Upper, Lower;
  };
  const Entry entries[] = {
      {0, 0, 0},          {'0', '0', '0'},    {'9', '9', '9'},    {'a', 'A', 'a'},    {'z', 'Z', 'z'},
      {'A', 'A', 'a'},    {'Z', 'Z', 'z'},    {0xE0, 0xC0, 0xE0}, {0xC0, 0xC0, 0xE0}, {0xFF, 0x9F, 0xFF},
      {0x9F, 0x9F, 0xFF}, {0xF7, 0xF7, 0xF7}, {0xD7, 0xD7, 0xD7}, {0xB5, 0xB5, 0xB5}, {0xDF, 0xDF, 0xDF},
  };
  ASSERT_EQ(GetACP(), 1252);
  for (const Entry& entry : entries) {
    EXPECT_EQ(UpperCaseLookUpTable[entry.Code], entry.Upper) << "code " << entry.Code;
    EXPECT_EQ(LowerCaseLookUpTable[entry.Code], entry.Lower) << "code " << entry.Code;
  }
}

class QovCaseTablesOtherCodePage : public ::testing::Test {
 protected:
  void TearDown() override {
    SetActiveCodePage(1252);
    InitializeUpperCaseLookUpTable();
    InitializeLowerCaseLookUpTable();
  }
};

TEST_F(QovCaseTablesOtherCodePage, FollowTheCodePageActiveWhenBuilt) {
  SetActiveCodePage(1251);
  InitializeUpperCaseLookUpTable();
  InitializeLowerCaseLookUpTable();
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(UpperCaseLookUpTable[code], Converted(CharUpperBuffA, code)) << "code " << code;
    EXPECT_EQ(LowerCaseLookUpTable[code], Converted(CharLowerBuffA, code)) << "code " << code;
  }
  // Cyrillic yo: a letter in 1251, a cedilla without case in 1252.
  EXPECT_EQ(UpperCaseLookUpTable[0xB8], 0xA8);
  EXPECT_EQ(LowerCaseLookUpTable[0xA8], 0xB8);
}

// ---------------------------------------------------------------- folding

struct FoldRoutine {
  const char* Name;
  ByteString (*Fold)(const ByteString&);
  void (*Convert)(char*, uint32_t) noexcept;
};

const FoldRoutine kFoldRoutines[] = {
    {"UpperCaseQOVPas32", UpperCaseQOVPas32, CharUpperBuffA},
    {"UpperCaseQOV_IA32_18", UpperCaseQOV_IA32_18, CharUpperBuffA},
    {"LowerCaseQOV_IA32_1", LowerCaseQOV_IA32_1, CharLowerBuffA},
};

void PrintTo(const FoldRoutine& routine, std::ostream* out) { *out << routine.Name; }

class FoldTest : public ::testing::TestWithParam<FoldRoutine> {};

// Lengths 1..40 end the unrolled loops at every position of a group of four
// or eight; the texts run through all 256 codes, zero included.
TEST_P(FoldTest, FoldsEveryByteOfEveryLength) {
  const FoldRoutine& routine = GetParam();
  for (int32_t length = 1; length <= 300; length = length < 40 ? length + 1 : length + 130) {
    for (int start = 0; start < 256; start += 37) {
      std::string text;
      for (int32_t i = 0; i < length; ++i) text.push_back(static_cast<char>((start + i * 7) % 256));
      const ByteString source = ByteString::FromBytes(text.data(), length);
      std::string expected = text;
      routine.Convert(expected.data(), static_cast<uint32_t>(length));

      const ByteString folded = routine.Fold(source);
      ASSERT_EQ(folded.Length(), length);
      EXPECT_EQ(std::string(folded.Data(), static_cast<size_t>(length)), expected) << "length " << length;
      EXPECT_EQ(std::string(source.Data(), static_cast<size_t>(length)), text) << "the source changed";
      EXPECT_NE(folded.Data(), source.Data());
      EXPECT_EQ(folded.RefCount(), 1);
    }
  }
}

TEST_P(FoldTest, FoldsEmptyInputToTheNullString) {
  const FoldRoutine& routine = GetParam();
  EXPECT_EQ(routine.Fold(ByteString()).Data(), nullptr);
  ByteString zeroLength = ByteString::FromBytes("abc", 3);
  *zeroLength.LengthField() = 0;
  EXPECT_EQ(routine.Fold(zeroLength).Data(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(QOV, FoldTest, ::testing::ValuesIn(kFoldRoutines),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

}  // namespace morvane
