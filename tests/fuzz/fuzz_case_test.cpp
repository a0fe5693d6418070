/*
 * Checks the text form in which failing cases are printed and saved. FailureRecordText writes a
 * FailureRecord as "key: value" lines and ReadFailureRecord parses them back, so the tests go
 * round that loop, match single lines of the notation, and damage a good record one line at a
 * time. CStringLiteral and HexBytes, the two spellings of raw bytes, are tested on their own
 * first.
 */
#include "fuzz/fuzz_case.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace morvane {
namespace {

TEST(FuzzCase, LiteralsEscapeWhatCIsStrictAbout) {
  const struct {
    std::string Bytes;
    const char* Literal;
  } cases[] = {
      {"", "\"\""},
      {"ab", "\"ab\""},
      {std::string("\x9A" "a" "\x9A" "g", 4), "\"\\x9A\" \"a\\x9Ag\""},  // a hex digit after an escape starts a new literal
      {std::string("\0", 1), "\"\\x00\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\n\x7F", "\"\\x0A\\x7F\""},
  };
  for (const auto& c : cases) EXPECT_EQ(CStringLiteral(c.Bytes), c.Literal) << HexBytes(c.Bytes);
  // The explicit length 3 keeps the leading zero byte from ending the string. The literal is split
  // before "a" because a hex escape would otherwise swallow that letter as a further digit.
  EXPECT_EQ(HexBytes(std::string("\0\xFF" "a", 3)), "00 FF 61");
  EXPECT_EQ(HexBytes(""), "(empty)");
}

TEST(FuzzCase, ASavedRecordReadsBackAsTheSameCase) {
  FailureRecord record;
  record.Contestant = "StringReplace_X";
  record.Failure = "wrong result";
  // Mixes a zero byte, a high byte, a quote and a backslash with three different placements. The
  // pattern and the replacement are both empty in text, so only the saved placement can tell the
  // length-0 block from null.
  record.Case = {MakeInput(std::string("a\0\x9A\"\\", 5), InputPlacement::kGuarded), MakeInput("", InputPlacement::kEmptyBlock),
                 MakeInput("", InputPlacement::kNull), rfReplaceAll | rfIgnoreCase};
  record.Expected = "x";
  record.HasActual = true;
  // A result of one zero byte must not read back as an empty one.
  record.Actual = std::string("\0", 1);
  const FailureRecord read = ReadFailureRecord(FailureRecordText(record));
  EXPECT_EQ(read.Contestant, record.Contestant);
  EXPECT_EQ(read.Failure, record.Failure);
  EXPECT_EQ(read.Case, record.Case);
  EXPECT_EQ(read.Expected, record.Expected);
  EXPECT_TRUE(read.HasActual);
  EXPECT_EQ(read.Actual, record.Actual);
}

// The printed case reads as validation's failure lines do: flags in words,
// null for the null reference and an empty result, "" for a block of length
// 0, runs of a byte as "c" * N. Saved cases of the earlier notation still read.
TEST(FuzzCase, TheTextsUseTheNotationOfTheValidationLines) {
  FailureRecord record;
  record.Contestant = "StringReplace_X";
  // The source is 21 bytes long: the run of 20 is shortened to "h" * 20 and the odd last byte
  // follows as a literal of its own. Expected is left unset, which is why its line reads null.
  record.Case = {MakeInput(std::string(20, 'h') + "\x9A", InputPlacement::kHeap), MakeInput("", InputPlacement::kEmptyBlock),
                 MakeInput("", InputPlacement::kNull), rfIgnoreCase};
  record.HasActual = true;
  record.Actual = "x";
  const std::string text = FailureRecordText(record);
  // The line breaks on both sides make each search match a whole line, not a part of a longer one.
  for (const char* line : {"\nflags: 2 (first match only, ignore case)\n", "\nsource: \"h\" * 20 + \"\\x9A\"\n",
                           "\npattern: \"\"\n", "\nreplacement: null\n", "\nexpected: null\n", "\nactual: \"x\"\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

  std::string earlier = text;
  // The first element spells out its pair type so that the type of the braced list can be deduced;
  // the other two then convert to it.
  for (const auto& [now, before] : {std::pair<std::string, std::string>{"flags: 2 (first match only, ignore case)",
                                                                         "flags: 2 [rfIgnoreCase]"},
                                    {"replacement: null", "replacement: (null)"},
                                    {"expected: null", "expected: \"\""}})
    earlier.replace(earlier.find(now), now.size(), before);
  const FailureRecord read = ReadFailureRecord(earlier);
  EXPECT_EQ(read.Case, record.Case);
  EXPECT_EQ(read.Actual, record.Actual);
}

TEST(FuzzCase, AMalformedRecordIsRefusedWithTheLineThatIsWrong) {
  FailureRecord record;
  record.Contestant = "C";
  record.Case = {MakeInput("ab", InputPlacement::kHeap), MakeInput("b", InputPlacement::kHeap), MakeInput("", InputPlacement::kNull), 0};
  const std::string good = FailureRecordText(record);
  // Returns the good record with one piece of text exchanged. The piece must occur in the record:
  // if find gives npos, replace throws std::out_of_range and the test fails instead of trying an
  // undamaged text.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    const char* Name;
    std::string Text;
    const char* Message;
  } cases[] = {
      {"no heading", "contestant: C\n", "line 1"},
      {"bad hex", replaced("source hex: 61 62", "source hex: 61 6G"), "\"6G\" is not a hex byte"},
      {"flags out of range", replaced("flags: 0", "flags: 7"), "flags must be 0 to 3"},
      {"unknown placement", replaced("source placement: heap", "source placement: moon"), "unknown placement"},
      {"placement that does not fit", replaced("replacement placement: null", "replacement placement: heap"),
       "does not fit the empty replacement"},
      {"missing line", replaced("pattern hex: 62\n", ""), "\"pattern hex: ...\" is missing"},
      {"no key", replaced("flags: 0", "flags 0"), "no \"key: value\""},
  };
  // The undamaged record must be accepted, or the refusals below could come from something other
  // than the damage in their row.
  EXPECT_NO_THROW(ReadFailureRecord(good));
  for (const auto& c : cases) {
    try {
      ReadFailureRecord(c.Text);
      ADD_FAILURE() << c.Name << " was accepted";
    } catch (const Exception& error) {
      EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << c.Name << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace morvane
