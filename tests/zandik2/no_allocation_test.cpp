// The test and effect calls allocate nothing: everything that depends on the
// trait is in the per-trait object, and the per-call work storage is of fixed
// size. Counted by replacing the global allocation functions of this program.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/genotype_planes.hpp"
#include "zandik2/block_effects.hpp"
#include "zandik2/block_pair_screen.hpp"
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
// Not inlined: the compiler would otherwise see free() given what operator new
// returned and warn of a mismatch that the replacement pair does not have.
[[gnu::noinline]] void counted_release(void* p) noexcept { std::free(p); }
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
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_release(p); }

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

// The pairwise scan's screen of a row of pairs, once its buffers have the
// row's size, and the steps of its exact test.
TEST(NoAllocationTest, PairScreenAndTestSteps) {
  z2test::FamilyData d = z2test::make_family_data(92, {.sizes = {1}, .repeats = 300});
  const std::vector<double> pheno = z2test::whitened_pheno(d);
  const zandik2::WhitenedTrait trait = z2test::make_trait(d, pheno);
  ASSERT_TRUE(zandik2::one_record_screenable(trait));
  std::vector<zandik::GenotypeCode> snp = d.geno1;
  snp.insert(snp.end(), d.geno2.begin(), d.geno2.end());
  const zandik::GenotypePlanes planes(d.nind(), 2, snp.data());
  const zandik::ScreenTrait st = zandik2::one_record_screen_trait(planes, trait, 0);
  zandik2::OneRecordRowScreen screen;
  screen.run(zandik::best_screen_path(), planes, st, 0, 1, 2, 1, false);
  zandik2::TwoSnpTestSteps steps;
  const int before = g_allocations;
  screen.run(zandik::best_screen_path(), planes, st, 0, 1, 2, 1, false);
  ASSERT_TRUE(steps.fit(trait, d.geno1.data(), d.geno2.data(), 1, 0));
  double t = 0.0, sse = 0.0, f = 0.0, pi = 0.0;
  const double p = steps.contrast_pvalue(0, t);
  steps.interaction(sse, f, pi);
  EXPECT_EQ(g_allocations - before, 0);
  EXPECT_EQ(screen.status(0), zandik2::OneRecordRowScreen::Status::kBounded);
  EXPECT_GE(screen.tmax(0)[0], t);
  EXPECT_TRUE(p > 0.0 && pi > 0.0);
}

}  // namespace
