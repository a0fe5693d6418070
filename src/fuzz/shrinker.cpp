#include "fuzz/shrinker.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/code_page.h"

namespace morvane {

namespace {

// Lower is simpler: lower-case letters, upper-case letters, digits, other
// printable characters, bytes above 127, control bytes, the zero byte.
int Simplicity(unsigned char byte) {
  if (byte >= 'a' && byte <= 'z') return byte - 'a';
  if (byte >= 'A' && byte <= 'Z') return 100 + byte - 'A';
  if (byte >= '0' && byte <= '9') return 200 + byte;
  if (byte >= 0x20 && byte < 0x7F) return 300 + byte;
  if (byte >= 0x80) return 600 + byte;
  if (byte != 0) return 900 + byte;
  return 1200;
}

unsigned char LowerCased(unsigned char byte) {
  char character = static_cast<char>(byte);
  CharLowerBuffA(&character, 1);
  return static_cast<unsigned char>(character);
}

// The longest prefix tried on its own.
constexpr size_t kLongestShortPrefix = 65;
// The block sizes of tuned routines, largest first.
constexpr size_t kBlockSizes[] = {64, 32, 16};
constexpr size_t kRemaindersTried = 4;

FuzzInput FuzzCase::*const kInputs[] = {&FuzzCase::Source, &FuzzCase::Pattern, &FuzzCase::Replacement};

class Shrinker {
 public:
  Shrinker(const FuzzCase& failing, const FailurePredicate& still_fails, size_t max_attempts)
      : best_(failing), still_fails_(still_fails), max_attempts_(max_attempts) {}

  ShrinkResult Run() {
    bool progress = true;
    while (progress && attempts_ < max_attempts_) {
      progress = false;
      for (FuzzInput FuzzCase::*input : kInputs) progress |= ShortenInput(input);
      progress |= ShortenTogether();
      progress |= ReduceFlags();
      for (FuzzInput FuzzCase::*input : kInputs) progress |= PlainerPlacement(input);
      progress |= RenameBytes();
      for (FuzzInput FuzzCase::*input : kInputs) progress |= SimplerBytes(input);
    }
    return {best_, attempts_};
  }

 private:
  // Takes the candidate if it still fails.
  bool Try(const FuzzCase& candidate) {
    if (attempts_ >= max_attempts_ || candidate == best_) return false;
    ++attempts_;
    if (!still_fails_(candidate)) return false;
    best_ = candidate;
    return true;
  }

  FuzzCase WithText(FuzzInput FuzzCase::*input, std::string text) const {
    FuzzCase candidate = best_;
    candidate.*input = MakeInput(std::move(text), (best_.*input).Placement);
    return candidate;
  }

  // Cuts an input to its shortest failing prefix of up to 64 characters, then
  // to lengths that keep its remainder modulo 16 and 64, then deletes aligned
  // blocks and finally runs of characters, halving the run length down to one.
  // The prefixes find what single removals cannot, such as a length of 3 mod 4
  // reached from 127; the remainders and blocks keep what a routine that works
  // in blocks of 16 or 64 does with the last, incomplete one.
  bool ShortenInput(FuzzInput FuzzCase::*input) {
    bool progress = false;
    const size_t length = (best_.*input).Text.size();
    for (size_t prefix = 0; prefix < std::min(length, kLongestShortPrefix); ++prefix)
      if (Try(WithText(input, (best_.*input).Text.substr(0, prefix)))) {
        progress = true;
        break;
      }
    for (const size_t modulus : kBlockSizes) progress |= KeepRemainder(input, modulus);
    for (const size_t block : kBlockSizes) progress |= DeleteRuns(input, block);
    for (size_t run = (best_.*input).Text.size() / 2; run >= 1; run /= 2) progress |= DeleteRuns(input, run);
    return progress;
  }

  // The shortest of the lengths r, r + m, r + 2m and r + 3m (r the length
  // modulo m) that still fails, as the input's end and as its start.
  bool KeepRemainder(FuzzInput FuzzCase::*input, size_t modulus) {
    const std::string& text = (best_.*input).Text;
    for (size_t length = text.size() % modulus; length < text.size() && length < kRemaindersTried * modulus;
         length += modulus) {
      if (Try(WithText(input, text.substr(text.size() - length)))) return true;
      if (length >= kLongestShortPrefix && Try(WithText(input, text.substr(0, length)))) return true;
    }
    return false;
  }

  // Deletes the run of size characters at each multiple of size where that
  // still fails.
  bool DeleteRuns(FuzzInput FuzzCase::*input, size_t size) {
    bool progress = false;
    for (size_t start = 0; start + size <= (best_.*input).Text.size();) {
      std::string shorter = (best_.*input).Text;
      shorter.erase(start, size);
      if (Try(WithText(input, std::move(shorter))))
        progress = true;
      else
        start += size;
    }
    return progress;
  }

  // Drops the first or the last character of two or three inputs at once: a
  // source and pattern of "aaaaa" fail together and pass when only one of
  // them gets shorter.
  bool ShortenTogether() {
    bool progress = false;
    for (unsigned chosen = 3; chosen < 8; ++chosen) {
      if (chosen == 4) continue;  // one input alone is ShortenInput's work
      for (const bool at_end : {true, false}) {
        FuzzCase candidate = best_;
        bool possible = true;
        for (unsigned i = 0; i < 3; ++i) {
          if (!(chosen & (1u << i))) continue;
          FuzzInput& input = candidate.*kInputs[i];
          if (input.Text.empty()) {
            possible = false;
            break;
          }
          input = MakeInput(at_end ? input.Text.substr(0, input.Text.size() - 1) : input.Text.substr(1), input.Placement);
        }
        if (possible) progress |= Try(candidate);
      }
    }
    return progress;
  }

  bool ReduceFlags() {
    bool progress = false;
    for (const TReplaceFlags flag : {rfIgnoreCase, rfReplaceAll}) {
      if (!(best_.Flags & flag)) continue;
      FuzzCase candidate = best_;
      candidate.Flags = static_cast<TReplaceFlags>(candidate.Flags & ~flag);
      progress |= Try(candidate);
    }
    return progress;
  }

  bool PlainerPlacement(FuzzInput FuzzCase::*input) {
    FuzzCase candidate = best_;
    FuzzInput& changed = candidate.*input;
    if (changed.Placement == InputPlacement::kGuarded)
      changed.Placement = InputPlacement::kHeap;
    else if (changed.Placement == InputPlacement::kEmptyBlock)
      changed.Placement = InputPlacement::kNull;
    else
      return false;
    return Try(candidate);
  }

  // Replaces every occurrence of one byte, in all three inputs at once, by the
  // first lower-case letter the case does not use: "\xD1\xF1\xD1" becomes
  // "aba" where changing one byte at a time would break the match.
  bool RenameBytes() {
    bool progress = false;
    for (int value = 255; value >= 0; --value) {
      const auto byte = static_cast<char>(value);
      std::string used;
      for (FuzzInput FuzzCase::*input : kInputs) used += (best_.*input).Text;
      if (used.find(byte) == std::string::npos) continue;
      char letter = 'a';
      while (letter <= 'z' && used.find(letter) != std::string::npos) ++letter;
      if (letter > 'z' || Simplicity(static_cast<unsigned char>(letter)) >= Simplicity(static_cast<unsigned char>(byte)))
        continue;
      FuzzCase candidate = best_;
      for (FuzzInput FuzzCase::*input : kInputs) std::replace((candidate.*input).Text.begin(), (candidate.*input).Text.end(), byte, letter);
      progress |= Try(candidate);
    }
    return progress;
  }

  bool SimplerBytes(FuzzInput FuzzCase::*input) {
    bool progress = false;
    for (size_t i = 0; i < (best_.*input).Text.size(); ++i) {
      const auto current = static_cast<unsigned char>((best_.*input).Text[i]);
      for (const unsigned char simpler : {static_cast<unsigned char>('a'), static_cast<unsigned char>('b'),
                                          static_cast<unsigned char>('A'), LowerCased(current)}) {
        if (Simplicity(simpler) >= Simplicity(current)) continue;
        std::string text = (best_.*input).Text;
        text[i] = static_cast<char>(simpler);
        if (Try(WithText(input, std::move(text)))) {
          progress = true;
          break;
        }
      }
    }
    return progress;
  }

  FuzzCase best_;
  const FailurePredicate& still_fails_;
  size_t max_attempts_;
  size_t attempts_ = 0;
};

}  // namespace

size_t CaseSize(const FuzzCase& fuzz_case) {
  return fuzz_case.Source.Text.size() + fuzz_case.Pattern.Text.size() + fuzz_case.Replacement.Text.size();
}

ShrinkResult ShrinkCase(const FuzzCase& failing, const FailurePredicate& still_fails, size_t max_attempts) {
  return Shrinker(failing, still_fails, max_attempts).Run();
}

}  // namespace morvane
