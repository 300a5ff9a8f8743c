/*
 * Picks which build of the multiply compiled kernels this process runs. Processor detection gives
 * the best level, the ZANDIK_ISA setting can only lower it, and the result is cached on first use.
 * The two extra-feature queries start from that cached level rather than from the raw hardware, so
 * lowering the level switches their kernels off too.
 */
#include "common/instruction_level.hpp"

#include <cstdio>
#include <cstdlib>

namespace zandik {
namespace {

// Indexed by the enum's numeric value, both when parsing and when printing, so the order must
// match InstructionLevel.
constexpr std::string_view kNames[] = {"portable", "sse2", "avx2", "avx512"};

// The pair screen's AVX-512 kernel's features beyond the avx512 level.
bool machine_has_screen_extras() {
#ifdef ZANDIK_X86_LEVELS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vpopcntdq");
#else
  return false;
#endif
}

bool machine_has_popcount() {
#ifdef ZANDIK_X86_LEVELS
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

InstructionLevel process_level() {
  bool known = true;
  const char* setting = std::getenv("ZANDIK_ISA");
  const InstructionLevel level = chosen_instruction_level(setting, machine_instruction_level(), known);
  // An unset variable counts as known, so setting is never null here.
  if (!known)
    std::fprintf(stderr, "warning: ZANDIK_ISA=%s is none of portable, sse2, avx2, avx512; ignored\n", setting);
  return level;
}

}  // namespace

InstructionLevel machine_instruction_level() {
#ifdef ZANDIK_X86_LEVELS
  // The features the ZANDIK_AT_* builds are compiled for; the compilers'
  // checks include the operating system's support of the wide registers.
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  // Requires avx2 as well, because the AVX-512 builds are also compiled with the AVX2 feature
  // list.
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512vl");
  return avx512 ? InstructionLevel::kAvx512 : avx2 ? InstructionLevel::kAvx2 : InstructionLevel::kSse2;
#elif defined(__SSE2__)
  return InstructionLevel::kSse2;
#else
  return InstructionLevel::kPortable;
#endif
}

InstructionLevel chosen_instruction_level(const char* setting, InstructionLevel best, bool& known) {
  known = true;
  if (setting == nullptr || *setting == '\0') return best;
  for (int l = 0; l < 4; ++l) {
    // Compares the whole string with case, so "AVX2" names no level.
    if (setting == kNames[l]) {
      const auto level = static_cast<InstructionLevel>(l);
      // With best kAvx2 (2), "avx512" (3) yields kAvx2 and "sse2" (1) yields kSse2.
      return level < best ? level : best;
    }
  }
  known = false;
  return best;
}

InstructionLevel instruction_level() {
  // Initialised once even with concurrent first callers, so a warning prints at most once and
  // later environment changes have no effect.
  static const InstructionLevel level = process_level();
  return level;
}

std::string_view instruction_level_name(InstructionLevel level) { return kNames[static_cast<int>(level)]; }

bool avx512_screen_instructions() {
  static const bool wide = instruction_level() == InstructionLevel::kAvx512 && machine_has_screen_extras();
  return wide;
}

bool popcount_instruction() {
  // Tests for exactly kSse2, so "portable" turns popcount off even where the processor has it.
  static const bool popcount = instruction_level() == InstructionLevel::kSse2 && machine_has_popcount();
  return popcount;
}

}  // namespace zandik
