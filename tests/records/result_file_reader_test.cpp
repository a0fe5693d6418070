/*
 * Checks ParseResultFile on text built in memory, so no result file is read from disk.
 * Hand-written inputs pin down the parsed fields, the line numbers and the error for a text
 * without blocks, and a seeded loop then feeds in damaged copies of a good block. The warnings
 * vector is passed in by the caller, which lets a test inspect what was skipped alongside the
 * blocks returned.
 */
#include "records/result_file_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "records/record.h"

namespace morvane {
namespace {

const char* const kHeader =
    "[22.12.2026 10:33:04] Running \"MorvaneBV\" benchmark version 2.0.2 with compiler settings: \"O2\".";
const char* const kSystem = "OS: \"Linux\". CPU :\"x / y\".";

// Two fixed lines come first and an empty line closes the block, so n result lines take n + 3
// lines of text.
std::string Block(const std::string& eol, const std::vector<std::string>& lines) {
  std::string text = std::string(kHeader) + eol + kSystem + eol;
  for (const std::string& line : lines) text += line + eol;
  return text + eol;
}

TEST(ResultFileReader, ReadsBlocksWhateverTheLineEnds) {
  for (const std::string eol : {"\r\n", "\n", "\r"}) {
    std::vector<std::string> warnings;
    const std::string text = Block(eol, {"A\t0\t10\t20\t30", "B\tC\tFailed\t9999\t9999"}) +
                             Block(eol, {"A\t0\t11\t20\t31", "V\t4\tPassed"});
    const std::vector<ResultBlock> blocks = ParseResultFile(text, "f.txt", warnings);
    ASSERT_EQ(blocks.size(), 2u) << eol.size();
    // The streamed part is evaluated only when the expectation fails, so front() is never called
    // on an empty vector.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(blocks[0].Kind, "benchmark");
    ASSERT_EQ(blocks[0].Lines.size(), 2u);
    EXPECT_EQ(blocks[0].Lines[0].Name, "A");
    EXPECT_EQ(blocks[0].Lines[0].Total, 30);
    EXPECT_TRUE(blocks[0].Lines[1].Failed);
    ASSERT_EQ(blocks[1].Lines.size(), 2u);
    EXPECT_EQ(blocks[1].Lines[0].Total, 31);
    EXPECT_FALSE(blocks[1].Lines[1].IsBenchmark);
    EXPECT_EQ(blocks[1].HeaderLine, 6);
  }
}

TEST(ResultFileReader, SkipsWhatItDoesNotUnderstandWithTheLineNumber) {
  std::vector<std::string> warnings;
  const std::string text = "a note somebody added\n" + std::string(kHeader) + "\n" + kSystem + "\n" +
                           "A\t0\t10\t20\t30\n" + "A\t0\tten\t20\t30\n" + "only one cell\n" + "\n";
  const std::vector<ResultBlock> blocks = ParseResultFile(text, "edited.txt", warnings);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Lines.size(), 1u);
  ASSERT_EQ(warnings.size(), 3u);
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // rest of the wording free.
  EXPECT_EQ(warnings[0].rfind("edited.txt:1: ", 0), 0u) << warnings[0];
  EXPECT_EQ(warnings[1].rfind("edited.txt:5: ", 0), 0u) << warnings[1];
  EXPECT_EQ(warnings[2].rfind("edited.txt:6: ", 0), 0u) << warnings[2];
}

TEST(ResultFileReader, ATextWithoutABlockIsAnError) {
  std::vector<std::string> warnings;
  // The last text is a well-formed result line, which without a header before it still makes no
  // block.
  for (const char* text : {"", "\r\n\r\n", "{\"not\": \"a result file\"}", "A\t0\t10\t20\t30\r\n"}) {
    try {
      ParseResultFile(text, "empty.txt", warnings);
      ADD_FAILURE() << text;
    } catch (const RecordError& error) {
      EXPECT_NE(std::string(error.what()).find("empty.txt"), std::string::npos);
    }
  }
}

// Seeded random mutations of a real block: the reader finishes on every one,
// with a block, a RecordError, or warnings, and never reads out of bounds (the
// sanitizer build runs this too).
TEST(ResultFileReader, SurvivesRandomMutations) {
  const std::string original = Block("\r\n", {"StringReplace_REF_PAS_1\t0\t214\t184\t398",
                                              "StringReplace_KEF_MMX_1\tC\tFailed\t9999\t9999", "V\t4\tPassed"});
  std::mt19937 random(20261222);
  constexpr int kInputs = 20000;
  int with_blocks = 0;
  for (int i = 0; i < kInputs; ++i) {
    std::string text = original;
    const int edits = 1 + static_cast<int>(random() % 8);
    // An erase or a cut at 0 can empty the text, and the modulo below would then divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = static_cast<char>(random() % 256); break;
        case 1: text.erase(at, 1 + random() % 16); break;
        // The literal holds seven characters, tabs, line ends, digits, a bracket and a quote,
        // which matches the modulo.
        case 2: text.insert(at, 1, "\t\r\n0[\"9"[random() % 7]); break;
        case 3: text.resize(at); break;
      }
    }
    std::vector<std::string> warnings;
    try {
      with_blocks += !ParseResultFile(text, "mutated.txt", warnings).empty();
    } catch (const RecordError&) {
    }
  }
  // Together the two bounds show that the edits leave some blocks readable and destroy others.
  EXPECT_GT(with_blocks, 0);
  EXPECT_LT(with_blocks, kInputs);
}

}  // namespace
}  // namespace morvane
