#pragma once
// Ranking and lookup routines shared by the scans and the effect routines.

namespace zandik {

// Row (1 .. nlist) at which val enters the ascending list plist[0 .. nlist-1].
// A fixed bisection: its probe order decides where a value that ties with
// kept rows lands. Requires plist ascending; nlist of 0 or less (no row)
// reads nothing and gives 0.
void MYSORT(double val, const double* plist, int nlist, int& ipos);

// MYSORT's bisection over rows 1 .. nlist of an ascending list, with
// compare(r) = +1, -1 or 0 as the value is above, below or equal to row r (a
// value that is not a number compares equal). The one copy of the probe order:
// MYSORT reads the list, mysort_row_from_counts answers from two counts.
template <class Compare>
int mysort_bisection(int nlist, Compare compare) {
  if (nlist <= 0) return 0;  // no row to enter: read nothing
  if (compare(1) < 0) return 1;
  int lo = 1;
  int hi = nlist;
  int ipos = 0;
  while (ipos == 0) {
    const int mid = lo + (hi - lo) / 2;  // (lo + hi) / 2 without overflow
    const int sign = compare(mid);
    if (sign > 0) {
      lo = mid;
    } else if (sign < 0) {
      hi = mid;
    } else {
      ipos = mid;
    }
    // Checked after the equality test, in the same step: a closed bracket
    // overrides an equal match found at mid.
    if (hi - lo <= 1) ipos = hi;
  }
  return ipos;
}

// The row that MYSORT gives for a value in an ascending list of nlist rows of
// which nbelow are below the value and nupto below or equal to it (so rows
// nbelow + 1 .. nupto equal it). MYSORT reads nothing but the outcome of its
// comparisons, so the two counts decide its row; a kept table that does not hold
// its rows in one array finds MYSORT's place this way.
inline int mysort_row_from_counts(int nlist, int nbelow, int nupto) {
  return mysort_bisection(nlist, [nbelow, nupto](int r) { return r <= nbelow ? 1 : (r > nupto ? -1 : 0); });
}

// iord[0 .. nval-1] = the indices 1 .. nval of xval, largest value first; equal
// values (and pairs involving a value that is not a number) keep index order.
// xval is not changed.
void MYORDER(int nval, const double* xval, int* iord);

// ichr = the 1-based index of the data file that holds SNP isnp, SNPs being
// numbered 1 .. sum(nsnpfile) across the files in order. A file with no SNP is
// passed over. A SNP number outside that range (which no caller passes) gives 0.
void MYCHR(int nfile, const int* nsnpfile, int isnp, int& ichr);

}  // namespace zandik
