/*
 * Checks case mapping of single bytes and conversion to UTF-8 under the active code page. Upper
 * and Lower pass one byte through the buffer functions, and the tests compare the result with the
 * page's own letters. The active page is shared state that outlives a test: the CodePage fixture
 * puts 1252 back after each of its tests, and the conversion test, which stands outside the
 * fixture, does so itself.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace morvane {

namespace {

// The byte is changed in place in a one-character buffer. Returning it unsigned keeps 0xE0 at 224,
// where a signed char would compare as negative.
unsigned char Upper(unsigned char c) {
  char text[1] = {static_cast<char>(c)};
  CharUpperBuffA(text, 1);
  return static_cast<unsigned char>(text[0]);
}

unsigned char Lower(unsigned char c) {
  char text[1] = {static_cast<char>(c)};
  CharLowerBuffA(text, 1);
  return static_cast<unsigned char>(text[0]);
}

class CodePage : public ::testing::Test {
 protected:
  void TearDown() override { SetActiveCodePage(1252); }
};

TEST_F(CodePage, WindowsLatin1PairsFoldBothWays) {
  ASSERT_EQ(GetACP(), 1252);
  struct Pair { unsigned char lower, upper; };
  // The distance between the cases is not constant: 0xE0 to 0xC0 is 0x20, 0x9A to 0x8A is 0x10 and
  // 0xFF to 0x9F is 0x60.
  const Pair pairs[] = {{'a', 'A'}, {'z', 'Z'}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E},
                        {0xFF, 0x9F}, {0xE0, 0xC0}, {0xFE, 0xDE}, {0xE9, 0xC9}};
  for (const Pair& pair : pairs) {
    EXPECT_EQ(Upper(pair.lower), pair.upper) << int(pair.lower);
    EXPECT_EQ(Upper(pair.upper), pair.upper) << int(pair.upper);
    EXPECT_EQ(Lower(pair.upper), pair.lower) << int(pair.upper);
  }
}

TEST_F(CodePage, BytesWithoutAnotherCaseInThePageStay) {
  // 0xF7 and 0xD7 lie 0x20 apart like a letter pair but are the division and multiplication signs;
  // '@' and '[' are the neighbours of 'A' and 'Z'.
  for (int c : {0x00, 0x01, 0x83, 0xB5, 0xDF, 0xF7, 0xD7, int('1'), int('@'), int('[')}) {
    EXPECT_EQ(Upper(c), c) << int(c);
    EXPECT_EQ(Lower(c), c) << int(c);
  }
}

TEST_F(CodePage, SwitchingThePageChangesTheMapping) {
  EXPECT_EQ(Upper(0xB9), 0xB9);  // superscript one in 1252
  SetActiveCodePage(1250);
  EXPECT_EQ(GetACP(), 1250);
  EXPECT_EQ(Upper(0xB9), 0xA5);  // a with ogonek
  SetActiveCodePage(1251);
  EXPECT_EQ(Upper(0xB8), 0xA8);  // Cyrillic io
  EXPECT_EQ(Upper(0xE0), 0xC0);
  SetActiveCodePage(1252);
  EXPECT_EQ(Upper(0xB8), 0xB8);
}

TEST_F(CodePage, AnUnknownPageIsRefusedAndTheActiveOneKept) {
  EXPECT_THROW(SetActiveCodePage(99999), Exception);
  EXPECT_EQ(GetACP(), 1252);
}

}  // namespace

namespace {

TEST(CodePageText, BytesAbove127AreConvertedFromTheActivePage) {
  EXPECT_EQ(AnsiToUtf8("a\xE9\x80"), "a\xC3\xA9\xE2\x82\xAC");  // e acute, euro sign in 1252
  SetActiveCodePage(1251);
  EXPECT_EQ(AnsiToUtf8("\xC0"), "\xD0\x90");  // Cyrillic A
  SetActiveCodePage(1252);
}

}  // namespace

}  // namespace morvane
