// The test and effect calls allocate nothing: everything that depends on the
// trait is in the per-trait object, and the per-call work storage is of fixed
// size. Counted by replacing the global allocation functions of this program.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include "zandik2/block_effects.hpp"
#include "zandik2/block_tests.hpp"
#include "zandik2/family_data.hpp"

namespace {
int g_allocations = 0;
}  // namespace

// Every unaligned form, so that each allocation pairs with its own release.
namespace {
void* counted_allocation(std::size_t n) {
  ++g_allocations;
  return std::malloc(n == 0 ? 1 : n);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted_allocation(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = counted_allocation(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_allocation(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_allocation(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(NoAllocationTest, TestAndEffectCalls) {
  const z2test::FamilyData d = z2test::make_family_data(91, {.repeats = 10});
  const std::vector<double> pheno = z2test::whitened_pheno(d);
  const zandik2::WhitenedTrait trait = z2test::make_trait(d, pheno);
  std::array<double, 7> snpres{};
  std::array<double, 5> pval2{};
  std::array<double, 8> pairest{};
  std::array<double, 6> ageff{};
  std::array<int, 3> agord{};
  std::array<double, 9> ageff2{}, agfrq2{};
  std::array<int, 9> agord2{};
  int nused = 0;
  const int before = g_allocations;
  for (const int sexonly : {0, 1}) {
    zandik2::ONE_SNP_TEST_SEX(trait, d.geno1.data(), 1, sexonly, nused, snpres.data());
    zandik2::TWO_SNP_TEST_SEX(trait, d.geno1.data(), d.geno2.data(), 1, sexonly, pval2.data(), pairest.data());
    zandik2::ONE_EFFECT_SEX(trait, d.geno1.data(), sexonly, 3, ageff.data(), agord.data());
    zandik2::TWO_EFFECT_SEX(trait, d.geno1.data(), d.geno2.data(), sexonly, 5, ageff2.data(), agord2.data(),
                            agfrq2.data());
  }
  const int during = g_allocations - before;
  EXPECT_NE(pval2[0], 0.999);
  EXPECT_EQ(during, 0);
}

}  // namespace
