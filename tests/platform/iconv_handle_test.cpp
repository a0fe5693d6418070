#include "platform/iconv_handle.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace morvane {

namespace {

// Converts text with a fresh handle; "(failed)" when the conversion fails.
std::string Converted(const IconvHandle& handle, const std::string& text, size_t room) {
  std::string out(room, '\0');
  size_t written = room;
  if (!handle.Convert(text.data(), text.size(), out.data(), written)) return "(failed)";
  return out.substr(0, written);
}

TEST(IconvHandle, ConvertsWholeInputsAndRefusesPartialOnes) {
  const IconvHandle to_utf8("UTF-8", "CP1252");
  ASSERT_TRUE(to_utf8.IsOpen());
  struct Case {
    const char* what;
    std::string text;
    size_t room;
    std::string expected;
  };
  const Case cases[] = {
      {"euro sign", "\x80", 8, "\xE2\x82\xAC"},
      {"several bytes", "a\xE9z", 8, "a\xC3\xA9z"},
      {"output one byte short", "\x80", 2, "(failed)"},
      {"byte the page leaves undefined", "\x81", 8, "(failed)"},
      {"nothing", "", 8, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Converted(to_utf8, c.text, c.room), c.expected) << c.what;
  // A failed conversion leaves no state behind for the next one.
  EXPECT_EQ(Converted(to_utf8, "\x80", 8), "\xE2\x82\xAC");
}

TEST(IconvHandle, AnUnknownEncodingGivesAClosedHandleThatConvertsNothing) {
  const IconvHandle unknown("UTF-8", "CP99999");
  EXPECT_FALSE(unknown.IsOpen());
  EXPECT_EQ(Converted(unknown, "a", 8), "(failed)");
}

// The sanitizer build's leak check at the end of the process is what sees the
// handles closed here; the conversions show they were open and in use.
TEST(IconvHandle, AnExceptionThroughTheScopeStillClosesTheHandles) {
  for (int round = 0; round < 100; ++round) {
    EXPECT_THROW(
        {
          const IconvHandle decode("UTF-32LE", "CP1252");
          const IconvHandle encode("CP1252", "UTF-32LE");
          ASSERT_TRUE(decode.IsOpen() && encode.IsOpen());
          EXPECT_EQ(Converted(decode, "A", 4), std::string("A\0\0\0", 4));
          throw std::runtime_error("leaving the scope early");
        },
        std::runtime_error);
  }
}

}  // namespace

}  // namespace morvane
