/*
 * Pins down how ByteString shares and copies its memory: copies share one counted block, writing
 * to a shared block copies it first, and literals lie in blocks that are never counted. The tests
 * watch Data() and RefCount() beside the text, since a wrong count would not show in the text.
 */
#include "platform/byte_string.h"

#include <gtest/gtest.h>

#include "platform/runtime.h"

namespace morvane {

namespace {

TEST(ByteString, AssignmentSharesTheBlockAndReleaseLowersTheCount) {
  ByteString a = ByteString::FromCString("shared");
  EXPECT_EQ(a.RefCount(), 1);
  {
    ByteString b = a;
    EXPECT_EQ(b.Data(), a.Data());
    EXPECT_EQ(a.RefCount(), 2);
    ByteString c;
    c = b;
    EXPECT_EQ(a.RefCount(), 3);
  }
  EXPECT_EQ(a.RefCount(), 1);
  a = a;  // self-assignment keeps the block alive
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(ToStdString(a), "shared");
}

TEST(ByteString, WritingCopiesASharedBlockFirst) {
  ByteString a = ByteString::FromCString("abc");
  ByteString b = a;
  b.MutableData()[0] = 'X';
  EXPECT_NE(a.Data(), b.Data());
  EXPECT_EQ(ToStdString(a), "abc");
  EXPECT_EQ(ToStdString(b), "Xbc");
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_EQ(b.RefCount(), 1);
}

TEST(ByteString, ConstantsAreSharedButNeverCountedWrittenOrFreed) {
  ByteString literal = "const"_bs;
  EXPECT_EQ(literal.RefCount(), kConstantRefCount);
  EXPECT_EQ(literal.Length(), 5);
  ByteString copy = literal;
  EXPECT_EQ(copy.Data(), literal.Data());
  EXPECT_EQ(literal.RefCount(), kConstantRefCount);
  // The returned pointer belongs to the new block, so literal and later uses of the same constant
  // keep their text.
  copy.MutableData()[0] = 'K';  // must copy: the constant block is read-only memory
  EXPECT_NE(copy.Data(), literal.Data());
  EXPECT_EQ(copy.RefCount(), 1);
  EXPECT_EQ(ToStdString("const"_bs), "const");
  EXPECT_EQ(""_bs.Data(), nullptr);
}

TEST(ByteString, ANonNullBlockWithLengthZeroIsEmpty) {
  ByteString s = ByteString::FromCString("Z");
  *s.LengthField() = 0;
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s, ByteString());
  // Nothing is found in an empty string, even though the byte Z is still in the block.
  EXPECT_EQ(Pos("Z"_bs, s), 0);
  EXPECT_EQ(ToStdString(s + "a"_bs), "a");
  *s.LengthField() = 1;  // restore so the block is freed with its real size
}

TEST(ByteString, ZeroBytesAreOrdinaryCharacters) {
  // The length is given because a plain C string would end at the first zero byte.
  const std::string text("a\0b\0", 4);
  ByteString s = FromStdString(text);
  EXPECT_EQ(s.Length(), 4);
  EXPECT_EQ(s.Data()[4], '\0');  // terminator after the text
  EXPECT_EQ(ToStdString(s + s), text + text);
  // Copy counts from 1: start 2, length 2 takes the second and third bytes.
  EXPECT_EQ(ToStdString(Copy(s, 2, 2)), std::string("\0b", 2));
  EXPECT_EQ(ToStdString("x\0y"_bs), std::string("x\0y", 3));
  // Only the first four bytes are checked, as nothing is promised here about the two new ones.
  s.SetLength(6);
  EXPECT_EQ(std::string(s.Data(), 4), text);
  s.SetLength(2);
  EXPECT_EQ(ToStdString(s), std::string("a\0", 2));
  EXPECT_EQ(s.Data()[2], '\0');
}

TEST(ByteString, SetLengthOfASharedStringLeavesTheOtherUntouched) {
  ByteString a = ByteString::FromCString("abcdef");
  ByteString b = a;
  b.SetLength(3);
  EXPECT_EQ(ToStdString(a), "abcdef");
  EXPECT_EQ(ToStdString(b), "abc");
  b.SetLength(0);
  EXPECT_EQ(b.Data(), nullptr);
}

TEST(ByteString, AppendingAStringToItselfDoublesIt) {
  ByteString s = ByteString::FromCString("ab");
  // Source and target are one block, which may move as it grows, so the append must not read
  // through a stale pointer.
  s += s;
  EXPECT_EQ(ToStdString(s), "abab");
  ByteString shared = s;
  // Now shared holds the block too, so s has to move to a new one.
  s += shared;
  EXPECT_EQ(ToStdString(s), "abababab");
  EXPECT_EQ(ToStdString(shared), "abab");
}

TEST(ByteString, EveryEmptyResultIsNull) {
  EXPECT_EQ(ByteString::FromBytes("x", 0).Data(), nullptr);
  // Starting at 4 is just past the end of three characters.
  EXPECT_EQ(Copy("abc"_bs, 4, 1).Data(), nullptr);
  EXPECT_EQ((ByteString() + ByteString()).Data(), nullptr);
  EXPECT_EQ(AnsiUpperCase(ByteString()).Data(), nullptr);
}

}  // namespace

}  // namespace morvane
