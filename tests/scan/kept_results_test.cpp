#include "scan/kept_results.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using zandik::scan::TopList1;
using zandik::scan::TopList2;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename Table>
using Row = std::pair<typename Table::Indices, double>;

template <typename Table>
std::vector<Row<Table>> rows_of(const Table& t) {
  std::vector<Row<Table>> rows;
  for (int r = 1; r <= t.nrows(); ++r) rows.emplace_back(t.indices(r), t.pvalue(r));
  return rows;
}

using R1 = Row<TopList1>;
using R2 = Row<TopList2>;
const TopList1::Indices kUnfilled1{};
const TopList2::Indices kUnfilled2{};

TEST(KeptResultsTest, SmallestKeptInAscendingOrder) {
  TopList1 top(3);
  EXPECT_EQ(top.last_pvalue(), 1.0);
  top.offer(0.5, {2, 1, 1});
  top.offer(0.2, {3, 1, 1});
  top.offer(0.7, {2, 1, 2});
  top.offer(0.1, {3, 1, 2});
  EXPECT_EQ(rows_of(top), (std::vector<R1>{{{3, 1, 2}, 0.1}, {{3, 1, 1}, 0.2}, {{2, 1, 1}, 0.5}}));
  EXPECT_EQ(top.last_pvalue(), 0.5);
  EXPECT_FALSE(top.admits(0.5));
  EXPECT_TRUE(top.admits(0.4999));
}

TEST(KeptResultsTest, EqualToLastEntersOnlyThePairwiseTable) {
  TopList1 top1(2);
  TopList2 top2(2);
  for (int k = 1; k <= 3; ++k) {
    top1.offer(0.3, {2, k, k});
    top2.offer(0.3, {2, k, k, k + 1});
  }
  EXPECT_EQ(rows_of(top1), (std::vector<R1>{{{2, 1, 1}, 0.3}, {{2, 2, 2}, 0.3}}));
  // MYSORT places the third 0.3 at row 2 (the closed bracket overrides the match at row 1).
  EXPECT_EQ(rows_of(top2), (std::vector<R2>{{{2, 1, 1, 2}, 0.3}, {{2, 3, 3, 4}, 0.3}}));
}

TEST(KeptResultsTest, NotTestableResultsFillingTheTable) {
  TopList1 top1(3);
  TopList2 top2(3);
  for (int k = 1; k <= 4; ++k) {
    top1.offer(0.999, {2, 1, k});
    top2.offer(0.999, {2, 1, k, 9});
  }
  // Ties land where MYSORT's probes find an equal row: the third result at row 2.
  EXPECT_EQ(rows_of(top1), (std::vector<R1>{{{2, 1, 1}, 0.999}, {{2, 1, 3}, 0.999}, {{2, 1, 2}, 0.999}}));
  // The fourth enters the full pairwise table at row 2 and pushes SNP 2 out.
  EXPECT_EQ(rows_of(top2),
            (std::vector<R2>{{{2, 1, 1, 9}, 0.999}, {{2, 1, 4, 9}, 0.999}, {{2, 1, 3, 9}, 0.999}}));
}

TEST(KeptResultsTest, PValueOneAndUnfilledRows) {
  TopList1 top1(3);
  top1.offer(1.0, {2, 1, 1});
  EXPECT_EQ(rows_of(top1), (std::vector<R1>(3, {kUnfilled1, 1.0})));

  // In the pairwise table a 1.0 lands among the starting rows.
  TopList2 top2(3);
  top2.offer(1.0, {2, 1, 1, 2});
  EXPECT_EQ(rows_of(top2), (std::vector<R2>{{kUnfilled2, 1.0}, {{2, 1, 1, 2}, 1.0}, {kUnfilled2, 1.0}}));
  top2.offer(0.5, {3, 1, 1, 3});
  top2.offer(1.0, {4, 1, 1, 4});  // the last row is the 1.0 of pair (1, 2): it drops out
  EXPECT_EQ(rows_of(top2), (std::vector<R2>{{{3, 1, 1, 3}, 0.5}, {{4, 1, 1, 4}, 1.0}, {kUnfilled2, 1.0}}));
  EXPECT_TRUE(top2.filled(2));
  EXPECT_FALSE(top2.filled(3));

  // After the sort every unfilled row follows the filled ones.
  TopList2 mixed(4);
  mixed.offer(1.0, {5, 2, 4, 6});
  mixed.offer(1.0, {2, 1, 2, 3});
  mixed.sort_by_keys();
  EXPECT_EQ(rows_of(mixed), (std::vector<R2>{{{2, 1, 2, 3}, 1.0}, {{5, 2, 4, 6}, 1.0}, {kUnfilled2, 1.0},
                                              {kUnfilled2, 1.0}}));
}

TEST(KeptResultsTest, NotANumberNeverEnters) {
  TopList1 top1(2);
  TopList2 top2(2);
  top1.offer(kNaN, {2, 1, 1});
  top2.offer(kNaN, {2, 1, 1, 2});
  EXPECT_FALSE(top1.admits(kNaN));
  EXPECT_FALSE(top2.admits(kNaN));
  EXPECT_EQ(rows_of(top1), (std::vector<R1>(2, {kUnfilled1, 1.0})));
  EXPECT_EQ(rows_of(top2), (std::vector<R2>(2, {kUnfilled2, 1.0})));

  // A table without rows admits nothing at all.
  TopList2 none(0);
  EXPECT_TRUE(std::isnan(none.last_pvalue()));
  none.offer(0.0, {2, 1, 1, 2});
  none.offer(-std::numeric_limits<double>::infinity(), {2, 1, 1, 2});
  none.sort_by_keys();
  EXPECT_EQ(none.nrows(), 0);
  EXPECT_EQ(TopList1(-5).nrows(), 0);
}

TEST(KeptResultsTest, SortBySnpThenTraitKeepsTiedRowsInOrder) {
  TopList1 top(5);
  top.offer(0.05, {3, 1, 3});
  top.offer(0.1, {2, 2, 5});
  top.offer(0.2, {2, 1, 3});
  top.offer(0.25, {2, 2, 3});
  top.offer(0.3, {3, 2, 3});
  top.sort_by_keys();
  EXPECT_EQ(rows_of(top), (std::vector<R1>{{{3, 1, 3}, 0.05},
                                            {{2, 1, 3}, 0.2},
                                            {{2, 2, 3}, 0.25},
                                            {{3, 2, 3}, 0.3},
                                            {{2, 2, 5}, 0.1}}));
  EXPECT_EQ(top.isnp(1), 3);
  EXPECT_EQ(top.itrait(1), 1);
  EXPECT_EQ(top.itest(1), 3);
}

TEST(KeptResultsTest, SortPairsByFirstSecondSnpThenTrait) {
  TopList2 top(7);
  top.offer(0.01, {2, 1, 2, 5});
  top.offer(0.02, {5, 2, 1, 3});
  top.offer(0.03, {2, 1, 1, 7});
  top.offer(0.04, {4, 1, 1, 3});
  top.offer(0.05, {3, 2, 1, 3});
  top.offer(0.06, {2, 2, 1, 3});
  top.sort_by_keys();
  EXPECT_EQ(rows_of(top), (std::vector<R2>{{{4, 1, 1, 3}, 0.04},
                                            {{5, 2, 1, 3}, 0.02},
                                            {{3, 2, 1, 3}, 0.05},
                                            {{2, 2, 1, 3}, 0.06},
                                            {{2, 1, 1, 7}, 0.03},
                                            {{2, 1, 2, 5}, 0.01},
                                            {kUnfilled2, 1.0}}));
  EXPECT_EQ(top.isnp1(6), 2);
  EXPECT_EQ(top.isnp2(6), 5);
}

TEST(KeptResultsTest, SingleRowKeepsFirstSmallest) {
  TopList1 top(1);
  top.offer(0.4, {2, 1, 1});
  top.offer(0.2, {3, 1, 1});
  top.offer(0.2, {2, 2, 1});
  top.offer(0.3, {3, 2, 1});
  top.sort_by_keys();
  EXPECT_EQ(rows_of(top), (std::vector<R1>{{{3, 1, 1}, 0.2}}));

  TopList2 top2(1);
  top2.offer(0.2, {3, 1, 1, 2});
  top2.offer(0.2, {2, 2, 1, 2});  // equal enters the pairwise table
  EXPECT_EQ(rows_of(top2), (std::vector<R2>{{{2, 2, 1, 2}, 0.2}}));
}

// The sort against exchange passes over neighbouring rows on random tables
// with many equal keys and some unfilled rows.
TEST(KeptResultsTest, SortAgreesWithExchangePasses) {
  std::mt19937 rng(77);
  std::uniform_int_distribution<int> small(1, 3), test(2, 5);
  std::uniform_real_distribution<double> p(0.0, 1.0);
  for (int rep = 0; rep < 20; ++rep) {
    TopList2 top(40);
    const int nresult = 30 + rep;  // from 10 unfilled rows to a full table
    for (int k = 0; k < nresult; ++k) top.offer(p(rng), {test(rng), small(rng), small(rng), small(rng) + 3});
    std::vector<R2> expected = rows_of(top);
    const auto greater = [](const R2& a, const R2& b) {
      const auto& x = a.first;
      const auto& y = b.first;
      if ((x[0] == 0) != (y[0] == 0)) return x[0] == 0;
      if (x[0] == 0) return false;
      if (x[2] != y[2]) return x[2] > y[2];
      if (x[3] != y[3]) return x[3] > y[3];
      return x[1] > y[1];
    };
    const std::size_t n = expected.size();
    for (std::size_t pass = 1; pass < n; ++pass)
      for (std::size_t j = 1; j < n - pass + 1; ++j)
        if (greater(expected[j - 1], expected[j])) std::swap(expected[j - 1], expected[j]);
    top.sort_by_keys();
    EXPECT_EQ(rows_of(top), expected) << "table " << rep;
  }
}

// A table of one p-value per row takes no more memory than its integers and
// that p-value.
static_assert(TopList1::kRowBytes == 3 * sizeof(int) + sizeof(double));
static_assert(TopList2::kRowBytes == 4 * sizeof(int) + sizeof(double));

// Rows of five doubles: the values after the p-value travel with their row
// through the shifts of the scan and the sort after it, and start at 1.0.
TEST(KeptResultsTest, CarriedValuesMoveWithTheirRow) {
  using Wide = zandik::scan::KeptTable<3, 5, zandik::scan::EntryRule::kBelowLast>;
  static_assert(Wide::kRowBytes == 3 * sizeof(int) + 5 * sizeof(double));
  Wide top(3);
  const auto reals_of = [&top](int row) {
    std::vector<double> r;
    for (int k = 1; k <= 5; ++k) r.push_back(top.real(row, k));
    return r;
  };
  EXPECT_EQ(reals_of(3), (std::vector<double>(5, 1.0)));
  top.offer({0.4, 0.04, 0.4, -1.5, 2.5}, {2, 1, 7});
  top.offer({0.2, 0.02, 0.2, 3.0, 4.0}, {3, 2, 5});
  top.offer({0.3, 0.03, 0.3, -0.5, 1.5}, {2, 1, 5});
  top.offer({0.4, 0.99, 0.4, 9.0, 9.0}, {3, 1, 9});  // equal to the last row: not admitted
  EXPECT_EQ(top.pvalues(), (std::vector<double>{0.2, 0.3, 0.4}));
  EXPECT_EQ(reals_of(2), (std::vector<double>{0.3, 0.03, 0.3, -0.5, 1.5}));
  EXPECT_EQ(reals_of(3), (std::vector<double>{0.4, 0.04, 0.4, -1.5, 2.5}));

  top.sort_by_keys();  // by SNP, then trait: (5, 1), (5, 2), (7, 1)
  EXPECT_EQ(top.indices(1), (Wide::Indices{2, 1, 5}));
  EXPECT_EQ(reals_of(1), (std::vector<double>{0.3, 0.03, 0.3, -0.5, 1.5}));
  EXPECT_EQ(reals_of(2), (std::vector<double>{0.2, 0.02, 0.2, 3.0, 4.0}));
  EXPECT_EQ(reals_of(3), (std::vector<double>{0.4, 0.04, 0.4, -1.5, 2.5}));
}

}  // namespace
