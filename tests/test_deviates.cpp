// ran1 and gasdev: the reference sequences of the seed 1024, the seeds that
// share them, the degenerate seed, re-seeding, and the spare normal deviate.
#include <quorvel-suite/exptransform/deviates.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/printed.h"

namespace exptransform = quorvel_suite::exptransform;

namespace {

using exptransform::deviate_state;
using exptransform::gasdev;
using exptransform::ran1;
using probe::significant;

std::vector<float> ran1_sequence(std::int32_t seed, int count) {
  deviate_state state;
  std::vector<float> out;
  for (int i = 0; i < count; ++i) out.push_back(ran1(seed, state));
  return out;
}

TEST(LehmerStep, StatesFromOneAndTheEndsOfTheRange) {
  std::int32_t s = 1;
  for (std::int32_t expected : {16807, 282475249, 1622650073, 984943658}) {
    exptransform::lehmer_step(s);
    EXPECT_EQ(s, expected);
  }
  // 16807 * (2^31 - 2) = -16807 mod (2^31 - 1): the largest state stays in range.
  s = 2147483646;
  exptransform::lehmer_step(s);
  EXPECT_EQ(s, 2147483647 - 16807);
  // The degenerate state.
  s = 2147483647;
  exptransform::lehmer_step(s);
  EXPECT_EQ(s, 0);
}

TEST(Ran1, FirstFiveValuesAndTheSeedAfterThem) {
  deviate_state state;
  std::int32_t seed = 1024;
  const float expected[] = {0.415999353f, 0.091964893f, 0.75641048f, 0.52970022f, 0.930436492f};
  for (float e : expected) {
    const float v = ran1(seed, state);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(e)) << v << " vs " << e;
  }
  EXPECT_EQ(seed, 1399125485);
}

TEST(Ran1, TableAfterInitialisation) {
  deviate_state state;
  std::int32_t seed = 1024;
  const float first = ran1(seed, state);
  // The first call reads slot 12 (784558821 div 2^26 = 11) and stores the new
  // state there; slots 1 and 32 keep what the initialisation put in them.
  EXPECT_EQ(state.iv[31], 1458777923);
  EXPECT_EQ(state.iv[0], 784558821);
  EXPECT_EQ(state.iv[11], seed);
  EXPECT_EQ(static_cast<float>(state.iy) * 4.656612873077393e-10f, first);
  for (std::int32_t v : state.iv) EXPECT_GT(v, 0);
}

TEST(Ran1, SeedsThatStartFromStateOne) {
  const std::vector<float> reference = ran1_sequence(1, 100);
  for (std::int32_t seed : {1024, 0, -1, static_cast<std::int32_t>(-2147483647 - 1)}) {
    EXPECT_EQ(ran1_sequence(seed, 100), reference) << "seed " << seed;
  }
}

TEST(Ran1, DegenerateSeed) {
  deviate_state state;
  std::int32_t seed = -2147483647;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ran1(seed, state)), 0u);  // +0.0
  EXPECT_EQ(seed, 0);
  EXPECT_EQ(state.iy, 0);
  for (std::int32_t v : state.iv) EXPECT_EQ(v, 0);
  // The next call starts afresh from state 1.
  std::vector<float> after;
  for (int i = 0; i < 20; ++i) after.push_back(ran1(seed, state));
  EXPECT_EQ(after, ran1_sequence(1, 20));
}

TEST(Ran1, ReseedingInTheMiddleOfARun) {
  deviate_state state;
  std::int32_t seed = 1024;
  for (int i = 0; i < 37; ++i) ran1(seed, state);
  seed = -987654321;
  std::vector<float> after;
  for (int i = 0; i < 50; ++i) after.push_back(ran1(seed, state));
  EXPECT_EQ(after, ran1_sequence(-987654321, 50));

  // A positive value written in is taken as the current state; the table stays.
  const auto table = state.iv;
  const std::int32_t slot = 1 + state.iy / 67108864;
  seed = 12345;
  const float v = ran1(seed, state);
  std::int32_t next = 12345;
  exptransform::lehmer_step(next);
  EXPECT_EQ(seed, next);
  EXPECT_EQ(v, static_cast<float>(table[slot - 1]) * 4.656612873077393e-10f);
  for (int j = 1; j <= 32; ++j) {
    if (j != slot) {
      EXPECT_EQ(state.iv[j - 1], table[j - 1]) << "slot " << j;
    }
  }
}

TEST(Ran1, LargestStateIsCappedBelowOne) {
  // 2^31 - 2 rounds to 2^31 in binary32, which the scale maps to 1.0.
  deviate_state state;
  state.iy = 1;
  state.iv.fill(2147483646);
  std::int32_t seed = 5;
  EXPECT_EQ(ran1(seed, state), 0.9999998807907104f);
}

TEST(Gasdev, FirstSixWithSpread32) {
  deviate_state state;
  std::int32_t seed = 1024;
  for (const char* expected : {"-26.7793", "-5.51296", "5.98776", "51.6941", "-5.65677", "20.9006"}) {
    EXPECT_EQ(significant(gasdev(seed, 32.0f, 0.0f, state), 6), expected);
  }
}

TEST(Gasdev, FirstTwoWithSpread1) {
  deviate_state state;
  std::int32_t seed = 1024;
  const float a = gasdev(seed, 1.0f, 0.0f, state);
  const float b = gasdev(seed, 1.0f, 0.0f, state);
  EXPECT_EQ(significant(a, 6), "-0.836854");
  EXPECT_EQ(significant(b, 6), "-0.17228");

  // Scaling by a power of two is exact in binary32: spread 32 gives the same
  // deviates times 32, bit for bit.
  deviate_state state32;
  std::int32_t seed32 = 1024;
  EXPECT_EQ(gasdev(seed32, 32.0f, 0.0f, state32), 32.0f * a);
  EXPECT_EQ(gasdev(seed32, 32.0f, 0.0f, state32), 32.0f * b);
}

TEST(Gasdev, SpareIgnoresTheSecondCallsSpreadAndCentre) {
  deviate_state plain;
  std::int32_t plain_seed = 1024;
  const float first = gasdev(plain_seed, 32.0f, 0.0f, plain);
  const float second = gasdev(plain_seed, 32.0f, 0.0f, plain);

  deviate_state state;
  std::int32_t seed = 1024;
  EXPECT_EQ(gasdev(seed, 32.0f, 0.0f, state), first);
  const std::int32_t seed_before = seed;
  EXPECT_EQ(gasdev(seed, 1.0f, 100.0f, state), second);
  EXPECT_EQ(seed, seed_before);  // the spare draws nothing
  // The pair after it is drawn with the spread and centre of its own first call.
  const float third = gasdev(plain_seed, 32.0f, 0.0f, plain);
  EXPECT_EQ(gasdev(seed, 32.0f, 0.0f, state), third);
}

TEST(Gasdev, ReseedingKeepsTheSpare) {
  deviate_state state;
  std::int32_t seed = 1024;
  gasdev(seed, 32.0f, 0.0f, state);
  const float spare = state.gset;
  seed = -5;
  EXPECT_EQ(gasdev(seed, 32.0f, 0.0f, state), spare);
  EXPECT_EQ(seed, -5);
}

}  // namespace
