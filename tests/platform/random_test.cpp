/*
 * Pins the generator's output for seed 0; both tests reset the shared RandSeed before drawing, so
 * neither result depends on what ran earlier.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane {

namespace {

TEST(Random, FirstDrawFromSeedZeroIsZero) {
  RandSeed = 0;
  EXPECT_EQ(Random(255), 0);
}

TEST(Random, ThousandDrawsGiveTheKnownBytesAt201To209) {
  RandSeed = 0;
  std::vector<int> draws;
  for (int i = 0; i < 1000; ++i) draws.push_back(Random(255));
  // Indices 200 to 208 of the zero-based vector.
  const std::vector<int> expected = {0x53, 0x72, 0x39, 0x2F, 0xB0, 0xFD, 0xA0, 0xB0, 0x89};
  EXPECT_EQ(std::vector<int>(draws.begin() + 200, draws.begin() + 209), expected);
  for (int value : draws) ASSERT_LT(value, 255);
}

}  // namespace

}  // namespace morvane
