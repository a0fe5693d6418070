#include "fuzz/case_generator.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace morvane {

namespace {

// splitmix64: small, fast, and good enough to feed a generator of test cases.
class CaseRandom {
 public:
  CaseRandom(uint64_t seed, uint64_t index) : state_(seed) {
    state_ = Next() ^ index;
    Next();
  }
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 to range - 1.
  size_t Below(size_t range) { return range == 0 ? 0 : static_cast<size_t>(Next() % range); }
  // From low to high, both included.
  size_t Between(size_t low, size_t high) { return low + Below(high - low + 1); }
  bool OneIn(size_t n) { return Below(n) == 0; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }

 private:
  uint64_t state_;
};

// The case classes of the active code page's bytes.
struct CodePageCaseClasses {
  std::array<unsigned char, 256> Other;      // the byte's other case, or itself
  std::vector<unsigned char> HighPaired;     // above 127 with another case in the page
  std::vector<unsigned char> HighCaseless;   // above 127 without one
};

CodePageCaseClasses ClassifyCodePage() {
  CodePageCaseClasses bytes;
  for (int i = 0; i < 256; ++i) {
    char upper = static_cast<char>(i), lower = static_cast<char>(i);
    CharUpperBuffA(&upper, 1);
    CharLowerBuffA(&lower, 1);
    const auto byte = static_cast<unsigned char>(i);
    bytes.Other[byte] = static_cast<unsigned char>(upper != static_cast<char>(i) ? upper : lower);
    if (byte < 0x80) continue;
    (bytes.Other[byte] != byte ? bytes.HighPaired : bytes.HighCaseless).push_back(byte);
  }
  return bytes;
}

const CodePageCaseClasses& CodePageBytes() {
  // Classified per code page, since tests switch it.
  thread_local int code_page = 0;
  thread_local CodePageCaseClasses bytes;
  if (code_page != GetACP()) {
    bytes = ClassifyCodePage();
    code_page = GetACP();
  }
  return bytes;
}

using Alphabet = std::vector<unsigned char>;

// A byte above 127 that has another case; 'a' on a code page without one.
unsigned char HighPairedByte(CaseRandom& random) {
  const CodePageCaseClasses& page = CodePageBytes();
  return page.HighPaired.empty() ? 'a' : random.Pick(page.HighPaired);
}

void AddWithOtherCase(Alphabet& alphabet, unsigned char byte) {
  alphabet.push_back(byte);
  const unsigned char other = CodePageBytes().Other[byte];
  if (other != byte) alphabet.push_back(other);
}

Alphabet ChooseAlphabet(CaseRandom& random) {
  const CodePageCaseClasses& page = CodePageBytes();
  Alphabet alphabet;
  switch (random.Below(7)) {
    case 0:  // one to three letters of one case
      for (size_t i = 0, n = random.Between(1, 3); i < n; ++i) alphabet.push_back(static_cast<unsigned char>('a' + i));
      break;
    case 1:  // ASCII letters with their other case
      AddWithOtherCase(alphabet, 'a');
      if (random.OneIn(2)) AddWithOtherCase(alphabet, 'b');
      break;
    case 2:  // case pairs above 127
      AddWithOtherCase(alphabet, HighPairedByte(random));
      if (random.OneIn(2)) AddWithOtherCase(alphabet, HighPairedByte(random));
      break;
    case 3:  // a pair above 127 beside bytes that have no other case
      AddWithOtherCase(alphabet, HighPairedByte(random));
      if (!page.HighCaseless.empty()) alphabet.push_back(random.Pick(page.HighCaseless));
      alphabet.push_back('a');
      break;
    case 4:  // zero bytes among letters
      alphabet = {0, 'a'};
      if (random.OneIn(2)) alphabet.push_back('A');
      if (random.OneIn(2)) alphabet.push_back(1);
      break;
    case 5:  // the bytes at both ends of the range
      alphabet = {0xFF, 0x9F, 0x80, 0x7F, 0x01};
      break;
    default:  // any bytes
      for (size_t i = 0, n = random.Between(1, 8); i < n; ++i) alphabet.push_back(static_cast<unsigned char>(random.Below(256)));
      break;
  }
  return alphabet;
}

// Lengths around the block sizes the contestants read in, and their neighbours.
size_t BlockLength(CaseRandom& random) {
  constexpr size_t kBlocks[] = {4, 8, 16, 32, 64, 128};
  const size_t block = kBlocks[random.Below(std::size(kBlocks))];
  return block - 2 + random.Below(5);
}

size_t SourceLength(CaseRandom& random, size_t pattern_length) {
  switch (random.Below(12)) {
    case 0: return 0;
    case 1: case 2: case 3: return random.Between(1, 12);
    case 4: case 5: case 6: return BlockLength(random);
    case 7: return pattern_length + random.Below(3) - std::min<size_t>(pattern_length, 1);
    case 8: return random.Between(65, 300);
    case 9: return random.OneIn(8) ? random.Between(1000, kLongestFuzzSource) : random.Between(100, 260);
    default: return random.Between(13, 40);
  }
}

size_t PatternLength(CaseRandom& random) {
  switch (random.Below(10)) {
    case 0: return 0;
    case 1: case 2: case 3: return random.Between(1, 2);
    case 4: case 5: return random.Between(3, 5);
    case 6: case 7: return BlockLength(random);
    default: return random.Between(6, 12);
  }
}

std::string RandomText(CaseRandom& random, const Alphabet& alphabet, size_t length) {
  std::string text(length, '\0');
  for (char& character : text) character = static_cast<char>(random.Pick(alphabet));
  return text;
}

// A pattern made of a repeated short block ("aa", "aba", "abab") matches itself
// at an offset, which is where restarting a search goes wrong.
std::string MakePattern(CaseRandom& random, const Alphabet& alphabet) {
  const size_t length = PatternLength(random);
  if (length < 2 || random.OneIn(2)) return RandomText(random, alphabet, length);
  const std::string period = RandomText(random, alphabet, random.Between(1, std::min<size_t>(3, length - 1)));
  std::string pattern;
  while (pattern.size() < length) pattern += period;
  pattern.resize(length);
  return pattern;
}

// Flips the case of some characters through the code page.
void MixCase(CaseRandom& random, std::string& text, size_t one_in) {
  const CodePageCaseClasses& page = CodePageBytes();
  for (char& character : text)
    if (random.OneIn(one_in)) character = static_cast<char>(page.Other[static_cast<unsigned char>(character)]);
}

std::string MakeSource(CaseRandom& random, const Alphabet& alphabet, const std::string& pattern) {
  std::string source = RandomText(random, alphabet, SourceLength(random, pattern.size()));
  if (!pattern.empty() && pattern.size() <= source.size()) {
    const size_t last_start = source.size() - pattern.size();
    for (size_t i = 0, copies = random.Below(5); i < copies; ++i) {
      std::string copy = pattern;
      if (random.OneIn(2)) MixCase(random, copy, 3);
      // The end of the source and its start are where bounds go wrong.
      const size_t at = random.OneIn(3) ? last_start : random.OneIn(4) ? 0 : random.Between(0, last_start);
      source.replace(at, copy.size(), copy);
    }
  }
  if (random.OneIn(4)) MixCase(random, source, 4);
  if (!source.empty() && random.OneIn(10)) source[random.Below(source.size())] = '\0';
  return source;
}

std::string MakeReplacement(CaseRandom& random, const Alphabet& alphabet, const std::string& pattern) {
  size_t length = 0;
  switch (random.Below(4)) {
    case 0: length = 0; break;
    case 1: length = random.Below(pattern.size() + 1); break;  // shorter, or equal when the pattern is empty
    case 2: length = pattern.size(); break;
    default: length = pattern.size() + (random.OneIn(8) ? random.Between(60, 200) : random.Between(1, 8)); break;
  }
  // Sometimes the replacement holds the pattern, which must not be searched again.
  if (length >= pattern.size() && !pattern.empty() && random.OneIn(4))
    return pattern + RandomText(random, alphabet, length - pattern.size());
  return RandomText(random, alphabet, length);
}

FuzzInput Place(CaseRandom& random, std::string text, size_t guarded_one_in) {
  InputPlacement placement = InputPlacement::kHeap;
  if (text.empty())
    placement = random.OneIn(2) ? InputPlacement::kNull : InputPlacement::kEmptyBlock;
  else if (random.OneIn(guarded_one_in))
    placement = InputPlacement::kGuarded;
  return MakeInput(std::move(text), placement);
}

}  // namespace

FuzzCase GenerateCase(uint64_t seed, uint64_t index) {
  CaseRandom random(seed, index);
  const Alphabet alphabet = ChooseAlphabet(random);
  std::string pattern = MakePattern(random, alphabet);
  std::string source = MakeSource(random, alphabet, pattern);
  std::string replacement = MakeReplacement(random, alphabet, pattern);
  if (!pattern.empty() && random.OneIn(12)) pattern[random.Below(pattern.size())] = '\0';
  FuzzCase fuzz_case;
  fuzz_case.Source = Place(random, std::move(source), 3);
  fuzz_case.Pattern = Place(random, std::move(pattern), 4);
  fuzz_case.Replacement = Place(random, std::move(replacement), 4);
  return fuzz_case;
}

}  // namespace morvane
