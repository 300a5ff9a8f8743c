/*
 * Pins down the 1-based positions returned by MYSORT, MYORDER and MYCHR, mostly at their edges:
 * ties, one-element and empty lists, and files without SNPs. Each test passes small literal arrays
 * and compares the output argument with a hand-worked answer.
 */
#include "common/ranking.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zandik::MYCHR;
using zandik::MYORDER;
using zandik::MYSORT;

struct SortCase {
  std::vector<double> plist;
  double val;
  int expected;
};

TEST(MysortTest, ProbeOrderAndTieRule) {
  // A probe that equals the value ends the search at that row, which need not be the first of the
  // ties: 0.2 in the nine-row list gives 3 although row 2 holds 0.2 too.
  const std::vector<SortCase> cases = {
      {{1.0, 1.0, 1.0, 1.0, 1.0}, 0.3, 1},                          // fresh table
      {{0.1, 0.5, 0.5, 0.9, 1.0}, 0.5, 3},                          // first probe (row 3) equal
      {{0.5, 1.0, 1.0, 1.0, 1.0}, 0.5, 2},                          // probes 3, 2, then hi - lo = 1
      {{0.1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.9, 1.0}, 0.5, 4},           // first probe (row 4) equal
      {{0.1, 0.2, 0.2, 0.2, 0.3, 0.4, 0.5, 1.0, 1.0}, 0.2, 3},      // probes 5 and 3
      {{0.1, 0.2, 0.3, 0.4, 1.0}, 0.25, 3},                         // no tie
      {{0.5, 0.7}, 0.4, 1},                                         // nlist 2
      {{0.5, 0.7}, 0.5, 2},                                         // match at row 1 overridden
      {{0.5, 0.7}, 0.6, 2},
      {{0.5, 0.7}, 0.8, 2},
      {{0.5}, 0.1, 1},                                              // nlist 1 always 1
      {{0.5}, 0.5, 1},
      {{0.5}, 0.9, 1},
      {{0.1, 0.2, 0.3}, 0.9, 3},                                    // above every value: nlist
      {{}, 0.3, 0},                                                 // no row: nothing read
  };
  for (const auto& c : cases) {
    // Starting at -1 shows that the 0 expected for the empty list is really written.
    int ipos = -1;
    MYSORT(c.val, c.plist.data(), static_cast<int>(c.plist.size()), ipos);
    EXPECT_EQ(ipos, c.expected) << "val " << c.val << " in a list of " << c.plist.size();
  }
}

TEST(MyorderTest, LargestFirstTiesInIndexOrder) {
  int iord[3] = {0, 0, 0};
  const double x1[] = {0.2, 0.5, 0.2};
  MYORDER(3, x1, iord);
  EXPECT_EQ(iord[0], 2);
  EXPECT_EQ(iord[1], 1);
  EXPECT_EQ(iord[2], 3);

  const double x2[] = {1.0, 1.0, 1.0};
  // iord still holds 2, 1, 3 from the call before, so a call that wrote nothing would fail.
  MYORDER(3, x2, iord);
  EXPECT_EQ(iord[0], 1);
  EXPECT_EQ(iord[1], 2);
  EXPECT_EQ(iord[2], 3);

  const double x3[] = {7.0};
  int one[1] = {0};
  MYORDER(1, x3, one);
  EXPECT_EQ(one[0], 1);
}

TEST(MychrTest, FilesWithoutSnpsArePassedOver) {
  const int nsnpfile[] = {3, 0, 2};
  // Running totals are 3, 3 and 5, so SNP 4 is the first one beyond file 1 and belongs to file 3.
  const int expected[] = {1, 1, 1, 3, 3};
  for (int isnp = 1; isnp <= 5; ++isnp) {
    int ichr = -1;
    MYCHR(3, nsnpfile, isnp, ichr);
    EXPECT_EQ(ichr, expected[isnp - 1]) << "SNP " << isnp;
  }
  int ichr = -1;
  MYCHR(0, nullptr, 1, ichr);  // no data file at all
  EXPECT_EQ(ichr, 0);
}

}  // namespace
