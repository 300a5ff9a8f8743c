// The choice of the instruction level from ZANDIK_ISA. That every level gives
// the same reports is checked by running the test programs once per level
// (scripts/test.sh).
#include "common/instruction_level.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using zandik::InstructionLevel;

TEST(InstructionLevelTest, SettingCapsTheMachinesBestAndUnknownValuesAreIgnored) {
  constexpr auto P = InstructionLevel::kPortable, S = InstructionLevel::kSse2, A2 = InstructionLevel::kAvx2,
                 A5 = InstructionLevel::kAvx512;
  struct Case {
    const char* setting;
    InstructionLevel best;
    InstructionLevel level;
    // False only for text that names no level; a level above the machine's best still counts as
    // known.
    bool known;
  };
  // With "avx512" and a best of kAvx2 the result is lowered to kAvx2 and known stays true.
  // Matching is exact, so "AVX2", "avx2 " with its trailing space and the prefix "avx" are unknown
  // and give best unchanged.
  const Case cases[] = {
      {nullptr, A5, A5, true},     {"", A2, A2, true},          {"portable", A5, P, true},
      {"sse2", A5, S, true},       {"avx2", A5, A2, true},      {"avx512", A5, A5, true},
      {"avx512", A2, A2, true},    {"avx2", S, S, true},        {"sse2", P, P, true},
      {"portable", P, P, true},    {"AVX2", A5, A5, false},     {"avx2 ", A5, A5, false},
      {"avx", A2, A2, false},      {"avx5120", A5, A5, false},  {"native", S, S, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so the check below fails if the call leaves it
    // unwritten.
    bool known = !c.known;
    EXPECT_EQ(zandik::chosen_instruction_level(c.setting, c.best, known), c.level)
        << (c.setting ? c.setting : "(unset)");
    EXPECT_EQ(known, c.known) << (c.setting ? c.setting : "(unset)");
  }
}

TEST(InstructionLevelTest, ProcessLevelFollowsTheEnvironment) {
  const InstructionLevel best = zandik::machine_instruction_level();
  bool known = true;
  EXPECT_EQ(zandik::instruction_level(), zandik::chosen_instruction_level(std::getenv("ZANDIK_ISA"), best, known));
  // Each name must map back to its own level. The cap is kAvx512, not this machine's best, so no
  // level is lowered on a narrower machine. The bound 4 must follow the number of enumerators.
  for (int l = 0; l < 4; ++l) {
    const auto level = static_cast<InstructionLevel>(l);
    const std::string name(zandik::instruction_level_name(level));
    EXPECT_EQ(zandik::chosen_instruction_level(name.c_str(), InstructionLevel::kAvx512, known), level) << name;
  }
#if defined(__x86_64__)
  EXPECT_GE(best, InstructionLevel::kSse2);
#endif
  // The screen's wide kernel only at the widest level.
  if (zandik::avx512_screen_instructions()) {
    EXPECT_EQ(zandik::instruction_level(), InstructionLevel::kAvx512);
  }
  // Checked one way only: a false answer at kSse2 passes too.
  if (zandik::popcount_instruction()) {
    EXPECT_EQ(zandik::instruction_level(), InstructionLevel::kSse2);
  }
}

}  // namespace
