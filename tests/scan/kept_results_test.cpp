#include "scan/kept_results.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "common/ranking.hpp"

namespace {

using zandik::scan::EntryRule;
using zandik::scan::KeptTable;
using zandik::scan::TopList1;
using zandik::scan::TopList2;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename Table>
using Row = std::pair<typename Table::Indices, double>;

// The rows of the table, settled first: the results offered so far entered.
template <typename Table>
std::vector<Row<Table>> rows_of(Table& t) {
  t.settle();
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
  ASSERT_TRUE(top.settled());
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
  top1.settle();
  top2.settle();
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
  top.settle();
  EXPECT_EQ(top.pvalues(), (std::vector<double>{0.2, 0.3, 0.4}));
  EXPECT_EQ(reals_of(2), (std::vector<double>{0.3, 0.03, 0.3, -0.5, 1.5}));
  EXPECT_EQ(reals_of(3), (std::vector<double>{0.4, 0.04, 0.4, -1.5, 2.5}));

  top.sort_by_keys();  // by SNP, then trait: (5, 1), (5, 2), (7, 1)
  EXPECT_EQ(top.indices(1), (Wide::Indices{2, 1, 5}));
  EXPECT_EQ(reals_of(1), (std::vector<double>{0.3, 0.03, 0.3, -0.5, 1.5}));
  EXPECT_EQ(reals_of(2), (std::vector<double>{0.2, 0.02, 0.2, 3.0, 4.0}));
  EXPECT_EQ(reals_of(3), (std::vector<double>{0.4, 0.04, 0.4, -1.5, 2.5}));
}

// The top-list update written out as rows moving down in flat columns: MYSORT
// on the p-value column, then every row from there on one row lower.
template <EntryRule Rule, std::size_t NInt, std::size_t NReal>
struct ShiftingTable {
  std::vector<std::array<int, NInt>> rows;
  std::vector<std::array<double, NReal>> reals;
  std::vector<double> p;  // real column 1, for MYSORT

  explicit ShiftingTable(int n)
      : rows(static_cast<std::size_t>(n), std::array<int, NInt>{}), reals(rows.size()), p(rows.size(), 1.0) {
    for (auto& r : reals) r.fill(1.0);
  }
  void offer(const std::array<double, NReal>& cand, const std::array<int, NInt>& row) {
    const int n = static_cast<int>(rows.size());
    if (n == 0) return;
    const double plast = p.back();
    if (!(Rule == EntryRule::kBelowLast ? cand[0] < plast : cand[0] <= plast)) return;
    int ipos = 0;
    zandik::MYSORT(cand[0], p.data(), n, ipos);
    std::copy_backward(rows.begin() + (ipos - 1), rows.end() - 1, rows.end());
    std::copy_backward(reals.begin() + (ipos - 1), reals.end() - 1, reals.end());
    std::copy_backward(p.begin() + (ipos - 1), p.end() - 1, p.end());
    p[static_cast<std::size_t>(ipos - 1)] = cand[0];
    rows[static_cast<std::size_t>(ipos - 1)] = row;
    reals[static_cast<std::size_t>(ipos - 1)] = cand;
  }
};

// The result streams of the differential test: random p-values; a few tied
// values (1.0 and not-a-number among them); random p-values with some exactly
// 1.0, fewer of them than the table has rows, so that results equal to the
// unfilled rows at the table's end arrive while those rows remain; tied values
// for the first third of the stream and random ones after it, so that batches
// that ties kept from merging are followed by batches that merge.
enum class Stream { random, tied, ones_unfilled, tied_then_random };

// The table of every result stream against the rows moving down, at table sizes
// 1, 7 and 10,000; the table is also read in the middle of a stream and results
// go on entering after that. Large tables take their results in batches, merged
// at once where no ties decide the outcome.
template <EntryRule Rule, std::size_t NReal>
void expect_same_as_shifting(int nrows, Stream stream, unsigned seed) {
  using Table = KeptTable<4, NReal, Rule>;
  Table table(nrows);
  ShiftingTable<Rule, 4, NReal> shifting(nrows);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const std::array<double, 6> few{0.001, 0.25, 0.5, 0.999, 1.0, kNaN};
  std::uniform_int_distribution<std::size_t> pick(0, few.size() - 1);
  const int nresult = stream == Stream::ones_unfilled ? nrows / 2 + 1 : 3 * nrows + 20;
  const auto compare = [&](int k) {
    table.settle();
    ASSERT_DOUBLE_EQ(table.last_pvalue(), shifting.reals.back()[0]);
    for (int r = 1; r <= nrows; ++r) {
      const auto row = static_cast<std::size_t>(r - 1);
      ASSERT_EQ(table.indices(r), shifting.rows[row]) << "row " << r << " after " << k << " results";
      for (std::size_t c = 0; c < NReal; ++c) ASSERT_EQ(table.real(r, static_cast<int>(c) + 1), shifting.reals[row][c]);
    }
  };
  for (int k = 1; k <= nresult; ++k) {
    std::array<double, NReal> cand{};
    switch (stream) {
      case Stream::random: cand[0] = uniform(rng); break;
      case Stream::tied: cand[0] = few[pick(rng)]; break;
      case Stream::ones_unfilled: cand[0] = k % 10 == 0 ? 1.0 : uniform(rng); break;
      case Stream::tied_then_random: cand[0] = 3 * k <= nresult ? few[pick(rng)] : uniform(rng); break;
    }
    for (std::size_t c = 1; c < NReal; ++c) cand[c] = static_cast<double>(k) + 0.1 * static_cast<double>(c);
    const std::array<int, 4> row{2 + k % 4, 1 + k % 3, k, k + 1};
    table.offer(cand, row);
    shifting.offer(cand, row);
    if (k == nresult / 2) compare(k);
  }
  compare(nresult);
}

TEST(KeptResultsTest, SameTableAsRowsMovingDown) {
  for (const int nrows : {1, 7, 10000}) {
    for (const Stream stream : {Stream::random, Stream::tied, Stream::ones_unfilled, Stream::tied_then_random}) {
      SCOPED_TRACE(testing::Message() << nrows << " rows, stream " << static_cast<int>(stream));
      const auto seed = static_cast<unsigned>(nrows) + 100u * static_cast<unsigned>(stream);
      expect_same_as_shifting<EntryRule::kBelowLast, 1>(nrows, stream, 11u + seed);
      expect_same_as_shifting<EntryRule::kAtOrBelowLast, 1>(nrows, stream, 23u + seed);
      expect_same_as_shifting<EntryRule::kBelowLast, 5>(nrows, stream, 37u + seed);
    }
  }
}

// One batch against a full table of distinct p-values, read before and after
// it: eight new smallest values push the rows of ranks 57 .. 64 towards the
// end, and one more result ties with the table's row of rank 50 + tie (the
// boundary of the kept rows lies between ranks 56 and 57), or with another
// result of the batch, or with nothing. Entering the batch in turn decides
// where a tie lands and whether it stays; the table must be the same.
template <EntryRule Rule>
void expect_batch_with_tie_as_shifting(int tie, bool tie_in_batch) {
  constexpr int kRows = 64;
  using Table = KeptTable<4, 1, Rule>;
  Table table(kRows);
  ShiftingTable<Rule, 4, 1> shifting(kRows);
  int k = 0;
  const auto offer = [&](double p) {
    ++k;
    const std::array<int, 4> row{2 + k % 4, 1 + k % 3, k, k + 1};
    table.offer({p}, row);
    shifting.offer({p}, row);
  };
  for (int r = kRows; r >= 1; --r) offer(r / 128.0);  // ranks 1 .. 64: r / 128
  table.settle();
  ASSERT_EQ(table.pvalues(), shifting.p);
  for (int r = 0; r < 8; ++r) {
    if (r == 4) offer(tie_in_batch ? 5 / 1024.0 : (50 + tie) / 128.0);
    offer((2 * r + 1) / 1024.0);  // below every row, none equal to one
  }
  table.settle();
  ASSERT_EQ(table.pvalues(), shifting.p);
  for (int r = 1; r <= kRows; ++r) {
    ASSERT_EQ(table.indices(r), shifting.rows[static_cast<std::size_t>(r - 1)]) << "row " << r;
  }
}

TEST(KeptResultsTest, BatchWithATieSameAsRowsMovingDown) {
  for (int tie = 0; tie <= 16; ++tie) {
    SCOPED_TRACE(testing::Message() << "tie with rank " << 50 + tie);
    expect_batch_with_tie_as_shifting<EntryRule::kBelowLast>(tie, false);
    expect_batch_with_tie_as_shifting<EntryRule::kAtOrBelowLast>(tie, false);
  }
  expect_batch_with_tie_as_shifting<EntryRule::kBelowLast>(0, true);
  expect_batch_with_tie_as_shifting<EntryRule::kAtOrBelowLast>(0, true);
}

// MYSORT's row from the two counts against MYSORT on every ascending list of up
// to 9 rows drawn from three values, for every value between and on them.
TEST(KeptResultsTest, MysortRowFromCountsAgreesWithMysort) {
  for (int n = 1; n <= 9; ++n) {
    for (int ones = 0; ones <= n; ++ones) {
      for (int twos = 0; ones + twos <= n; ++twos) {
        std::vector<double> list(static_cast<std::size_t>(n), 3.0);
        std::fill(list.begin(), list.begin() + ones, 1.0);
        std::fill(list.begin() + ones, list.begin() + ones + twos, 2.0);
        for (const double v : {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}) {
          int ipos = 0;
          zandik::MYSORT(v, list.data(), n, ipos);
          const auto below = static_cast<int>(std::lower_bound(list.begin(), list.end(), v) - list.begin());
          const auto up_to = static_cast<int>(std::upper_bound(list.begin(), list.end(), v) - list.begin());
          EXPECT_EQ(zandik::mysort_row_from_counts(n, below, up_to), ipos) << n << " " << ones << " " << twos << " " << v;
        }
      }
    }
  }
}

}  // namespace
