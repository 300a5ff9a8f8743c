#pragma once
// The instruction level of the routines that are built more than once, for
// machines with wider instructions: the one place that chooses among them.
//
// The level is the best this machine has, unless the environment variable
// ZANDIK_ISA names a lower one, as numerical libraries let their users do:
//   portable  no instructions of this library's own choosing: every
//             kernel's plain build for the compiler's baseline (which on x86-64
//             includes SSE2), and the genotype reader's byte-by-byte path;
//   sse2      the x86-64 baseline: the reader's SSE2 path, the kernels' plain
//             build (the pair screen's with the popcount instruction where the
//             machine has it);
//   avx2      the kernels built for AVX2, FMA, BMI1, BMI2 and popcount;
//   avx512    the kernels built for AVX-512 (F, BW, CD, DQ, VL), and the pair
//             screen's own AVX-512 kernel where the machine also has VNNI and
//             VPOPCNTDQ.
// Unset or empty: the machine's best. A level above the machine's best gives
// the machine's best. Any other value is ignored, with one warning line on
// standard error, as if unset. Every level gives the same numbers bit for bit;
// only the speed differs.
//
// A routine built for a level carries the level's ZANDIK_AT_* attribute, which
// inlines everything it calls (flatten): no vector crosses a call between code
// built for different levels.
#include <string_view>

namespace zandik {

enum class InstructionLevel { kPortable = 0, kSse2 = 1, kAvx2 = 2, kAvx512 = 3 };

// The best level of this machine.
InstructionLevel machine_instruction_level();

// The level for the setting (nullptr: unset) on a machine whose best is best;
// known is false for a value that names no level.
InstructionLevel chosen_instruction_level(const char* setting, InstructionLevel best, bool& known);

// The level of this process: ZANDIK_ISA read once, on the first call.
InstructionLevel instruction_level();

// The level's name as ZANDIK_ISA spells it.
std::string_view instruction_level_name(InstructionLevel level);

// Whether the pair screen's AVX-512 kernel runs: level avx512 and the machine
// has AVX-512 VNNI and VPOPCNTDQ too.
bool avx512_screen_instructions();

// Whether the pair screen's plain kernel uses the popcount instruction: level
// sse2 and a machine that has it (the avx2 build has it anyway).
bool popcount_instruction();

// The routine of the process's level among its builds.
template <class Fn>
Fn for_instruction_level(Fn at_avx512, Fn at_avx2, Fn baseline) {
  switch (instruction_level()) {
    case InstructionLevel::kAvx512:
      return at_avx512;
    case InstructionLevel::kAvx2:
      return at_avx2;
    default:
      return baseline;
  }
}

}  // namespace zandik

#if defined(__x86_64__) && defined(__GNUC__)
#define ZANDIK_X86_LEVELS 1
// Only features that both compilers' __builtin_cpu_supports can check
// (instruction_level.cpp checks each of them).
#define ZANDIK_AVX2_FEATURES "avx2,fma,bmi,bmi2,popcnt"
#define ZANDIK_AT_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512cd,avx512dq,avx512vl," ZANDIK_AVX2_FEATURES), flatten))
#define ZANDIK_AT_AVX2 __attribute__((target(ZANDIK_AVX2_FEATURES), flatten))
#else
#define ZANDIK_AT_AVX512 __attribute__((flatten))
#define ZANDIK_AT_AVX2 __attribute__((flatten))
#endif
#define ZANDIK_AT_BASELINE __attribute__((flatten))

// Builds of body for each level, named body_avx512, body_avx2 and
// body_baseline; params is body's parameter list in parentheses, args its
// names in parentheses. ZANDIK_BY_LEVEL(body) names the build of the
// process's level.
#define ZANDIK_LEVEL_BUILDS(body, params, args)               \
  ZANDIK_AT_AVX512 void body##_avx512 params { body args; }   \
  ZANDIK_AT_AVX2 void body##_avx2 params { body args; }       \
  ZANDIK_AT_BASELINE void body##_baseline params { body args; }
#define ZANDIK_BY_LEVEL(body) ::zandik::for_instruction_level(body##_avx512, body##_avx2, body##_baseline)
