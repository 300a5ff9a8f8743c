#pragma once
// Eight doubles side by side, for routines that run the same arithmetic on
// several inputs at once. Internal to the genotype test library.
//
// Every operation is the IEEE operation of each lane on its own (the compiler's
// vector extension; the library is built without contraction of a multiply and
// an add), so a lane computes bit for bit what the scalar code computes for the
// same input, whatever instructions the machine offers. Nothing here (nor in
// the build) flushes values below the normal range to zero, so an underflow
// rounds by at most 2^-1075, as the pair screen's argument counts on. The
// helpers below are overloaded for double too, so that one template serves
// both.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
// Vectors are passed between inline functions of this library only, never
// across a library boundary, and every routine built for a wider instruction
// set inlines all it calls (instruction_level.hpp); the compilers' note on
// their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Every routine that returns a vector is always inlined (ZANDIK_LANES_INLINE):
// a compiler returns a vector in registers of the instruction set the routine
// is built for, so such a call between builds for different instruction
// levels would not agree, and clang's flatten inlines only the calls written
// in the flattened routine itself, not those of what it inlines.
#define ZANDIK_LANES_INLINE __attribute__((always_inline)) inline

namespace zandik::lanes {

inline constexpr int kWidth = 8;

using Lanes = double __attribute__((vector_size(8 * kWidth)));
using Mask = std::int64_t __attribute__((vector_size(8 * kWidth)));

// The vector whose lane l is value(l) (converted to double), built from its
// eight values at once. Writing a vector one lane at a time, at a lane chosen
// while the program runs, makes a compiler store the whole vector and read it
// back for every lane.
template <class F>
ZANDIK_LANES_INLINE Lanes from_each(F value) {
  static_assert(kWidth == 8);
  return Lanes{static_cast<double>(value(0)), static_cast<double>(value(1)), static_cast<double>(value(2)),
               static_cast<double>(value(3)), static_cast<double>(value(4)), static_cast<double>(value(5)),
               static_cast<double>(value(6)), static_cast<double>(value(7))};
}

// mask ? yes : no, lane by lane.
ZANDIK_LANES_INLINE double select(bool mask, double yes, double no) { return mask ? yes : no; }
ZANDIK_LANES_INLINE Lanes select(Mask mask, Lanes yes, Lanes no) { return mask ? yes : no; }

inline bool any(bool mask) { return mask; }
inline bool any(Mask mask) {
  for (int l = 0; l < kWidth; ++l)
    if (mask[l] != 0) return true;
  return false;
}

// |x|, lane by lane.
ZANDIK_LANES_INLINE double abs_value(double x) { return std::fabs(x); }
ZANDIK_LANES_INLINE Lanes abs_value(Lanes x) {
  return from_each([&x](int l) { return std::fabs(x[l]); });
}

// The square root of x, lane by lane (each correctly rounded).
ZANDIK_LANES_INLINE double sqrt_of(double x) { return std::sqrt(x); }
ZANDIK_LANES_INLINE Lanes sqrt_of(Lanes x) {
  return from_each([&x](int l) { return std::sqrt(x[l]); });
}

// b where it is above a, else a, lane by lane: std::max(a, b).
ZANDIK_LANES_INLINE double larger(double a, double b) { return select(a < b, b, a); }
ZANDIK_LANES_INLINE Lanes larger(Lanes a, Lanes b) { return select(a < b, b, a); }

// x broadcast to every lane (double: x itself).
template <class T>
ZANDIK_LANES_INLINE T splat(double x) {
  if constexpr (sizeof(T) == sizeof(double)) {
    return x;
  } else {
    return from_each([x](int) { return x; });
  }
}

// count vectors from values laid out lane by lane: lane l of vector k at
// from[kWidth k + l].
inline void load(const double* from, int count, Lanes* to) {
  std::memcpy(to, from, static_cast<std::size_t>(count) * sizeof(Lanes));
}

}  // namespace zandik::lanes
