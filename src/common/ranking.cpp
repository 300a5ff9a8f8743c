/*
 * Bisects an ascending list for a value's row, orders indices by descending value, and maps a
 * running SNP number to its file; the routines share no state.
 */
#include "common/ranking.hpp"

#include <array>
#include <vector>

namespace zandik {

void MYSORT(double val, const double* plist, int nlist, int& ipos) {
  // For plist {1, 3, 5} and val 4, rows 1 and 2 compare below val, so the bracket closes at row 3.
  ipos = mysort_bisection(nlist, [val, plist](int r) {
    const double p = plist[r - 1];
    return val > p ? 1 : (val < p ? -1 : 0);
  });
}

void MYORDER(int nval, const double* xval, int* iord) {
  if (nval <= 0) return;
  std::array<double, 16> small{};
  std::vector<double> large;
  double* work = small.data();
  if (nval > static_cast<int>(small.size())) {
    large.resize(static_cast<std::size_t>(nval));
    work = large.data();
  }
  for (int i = 0; i < nval; ++i) {
    work[i] = xval[i];
    iord[i] = i + 1;
  }
  // Exchange passes: a smaller value moves behind a larger one; equal values
  // (and comparisons with not-a-number) never exchange, which keeps index order.
  for (int pass = 1; pass <= nval - 1; ++pass) {
    // Without not-a-number values, each pass sinks the smallest remaining value to the end, so
    // later passes stop earlier.
    for (int j = 0; j < nval - pass; ++j) {
      if (work[j] < work[j + 1]) {
        const double v = work[j];
        work[j] = work[j + 1];
        work[j + 1] = v;
        const int o = iord[j];
        iord[j] = iord[j + 1];
        iord[j + 1] = o;
      }
    }
  }
}

void MYCHR(int nfile, const int* nsnpfile, int isnp, int& ichr) {
  int r = isnp;
  for (int k = 1; k <= nfile; ++k) {
    // With sizes {3, 0, 2}, SNP 4 leaves r = 1, passes the empty file and gives 3.
    if (r > nsnpfile[k - 1]) {
      r -= nsnpfile[k - 1];
    } else {
      ichr = k;
      return;
    }
  }
  ichr = 0;
}

}  // namespace zandik
