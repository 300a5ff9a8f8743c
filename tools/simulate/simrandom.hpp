#pragma once
// The random draws of the simulator. Every draw comes from std::mt19937_64,
// whose output sequence the C++ standard fixes, through our own uniform and
// Box-Muller normal (the standard distributions are implementation-defined):
// the conversions use only IEEE arithmetic and the libm functions log, sqrt,
// cos and sin, so the same seed gives the same numbers everywhere.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace zandik::sim {

class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  // [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

  // Standard normal by Box-Muller; the second value of each pair is kept for
  // the next call.
  double normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    const double u1 = 1.0 - uniform();  // (0, 1]: log stays finite
    const double u2 = uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * u2;
    spare_ = r * std::sin(angle);
    has_spare_ = true;
    return r * std::cos(angle);
  }

  // 1 .. n, each with chance 1/n.
  int pick(int n) {
    const int k = static_cast<int>(uniform() * n);
    return (k < n ? k : n - 1) + 1;
  }

 private:
  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

// One engine per part of the model, each seeded from the user's seed, so that
// changing one option (a missing rate, the number of traits, the family
// settings) leaves the draws of the other parts as they were. New parts take
// new numbers at the end: a number once given keeps its draws.
enum class Stream : std::uint64_t {
  frequency = 1,
  genotype,
  genotype_missing,
  individual,
  model,
  noise,
  trait_missing,
  family_size,
  family_merge,
  family_dam,
  family_order,
  family_effect,
};

inline std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

inline Random stream(std::uint64_t seed, Stream s) {
  return Random(splitmix64(seed ^ splitmix64(static_cast<std::uint64_t>(s))));
}

}  // namespace zandik::sim
