#pragma once
// Ranking and lookup routines shared by the scans and the effect routines.

namespace zandik {

// Row (1 .. nlist) at which val enters the ascending list plist[0 .. nlist-1].
// A fixed bisection: its probe order decides where a value that ties with
// kept rows lands. Requires plist ascending; nlist of 0 or less (no row)
// reads nothing and gives 0.
void MYSORT(double val, const double* plist, int nlist, int& ipos);

// iord[0 .. nval-1] = the indices 1 .. nval of xval, largest value first; equal
// values (and pairs involving a value that is not a number) keep index order.
// xval is not changed.
void MYORDER(int nval, const double* xval, int* iord);

// ichr = the 1-based index of the data file that holds SNP isnp, SNPs being
// numbered 1 .. sum(nsnpfile) across the files in order. A file with no SNP is
// passed over. A SNP number outside that range (which no caller passes) gives 0.
void MYCHR(int nfile, const int* nsnpfile, int isnp, int& ichr);

}  // namespace zandik
