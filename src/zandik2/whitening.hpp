#pragma once
// The family whitening of zandik2's tests and effect routines, and the
// per-trait data they share.
//
// A family of s records with a value of the trait is whitened by the trailing
// s x s corner of the upper-triangular matrix lmat that the genotype test
// library's MYL builds for varfam J + varres I. Every element of lmat depends
// only on how many records of the block follow the row, so two vectors of
// length maxblock hold it exactly: the diagonal d_k and the constant
// above-diagonal value c_k of a row with k later records. The whitened row of a
// record is d_k times its row plus c_k times the sum of the rows of the later
// records of its block; the routines apply this in closed form, in work linear
// in the records and memory linear in nind (never a dense family matrix).
//
// Vectors are 0-based in storage; matrices column by column (see
// common/conventions.hpp).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zandik2 {

// lmat of order maxblock in closed form.
class BlockWhitening {
 public:
  BlockWhitening() = default;

  int maxblock() const { return static_cast<int>(diag_.size()); }
  double varfam() const { return varfam_; }
  double varres() const { return varres_; }
  // d_k and c_k of a row with k later records in its block, 0 <= k < maxblock():
  // lmat(i, i) and lmat(i, j > i) for i = maxblock - k.
  double diag(int k) const { return diag_[static_cast<std::size_t>(k)]; }
  double above(int k) const { return above_[static_cast<std::size_t>(k)]; }

 private:
  friend BlockWhitening MYL(int maxblock, double varfam, double varres);
  double varfam_ = 0.0;
  double varres_ = 0.0;
  std::vector<double> diag_;
  std::vector<double> above_;
};

// The whitening matrix of order maxblock for the components varfam, varres,
// element for element MYL's (its rows from zandik::MYL_row, bit for bit):
//   d_k = sqrt((k varfam + varres) / (((k + 1) varfam + varres) varres)),
//   c_k = -varfam d_k / (k varfam + varres).
// The inputs are not checked (as MYL's): outside varres > 0 and
// n varfam + varres > 0 the entries are infinite or not a number, which the
// tests then answer with p = 1. maxblock of 0 or less gives order 0.
BlockWhitening MYL(int maxblock, double varfam, double varres);

// A blocksize vector that breaks its contract: an entry outside 0 .. maxblock,
// or a sum other than the number of present records. The scan program turns it
// into its run error.
class BlockSizeError : public std::invalid_argument {
 public:
  explicit BlockSizeError(const std::string& what) : std::invalid_argument(what) {}
};

// One trait column with everything the tests need that does not depend on the
// genotypes, for both sex settings: the present records (trait value neither
// misscode as a double nor not a number) in record order with their whitening
// coefficients and block runs, the records kept when only sexcode is tested,
// and the whitened intercept of the reduced single-locus design with its sums.
//
// Built once per trait, then shared read-only by every test and effect call of
// that trait (calls on one const object may run on several threads at once; a
// call allocates nothing). It copies what it needs: the caller's vectors may
// change or go away afterwards.
//
// Arguments as zandik2's test routines take them: nind records; pheno (nind),
// the whitened trait values in family order; misscode; sex (nind) and sexcode;
// nblock families and blocksize (nblock, contiguous), the records of each
// family with a value of the trait; lmat, whose order is maxblock. Throws
// BlockSizeError when nind or nblock is negative, a blocksize entry lies
// outside 0 .. maxblock, or the entries do not add up to the present records.
class WhitenedTrait {
 public:
  WhitenedTrait(int nind, const double* pheno, int misscode, const int* sex, int sexcode, int nblock,
                const int* blocksize, const BlockWhitening& lmat);

  // A present record: its trait value, its whitening coefficients d_k, c_k
  // (k = the later records of its block), its record number (0-based, into
  // the genotype columns) and whether the one-sex setting keeps it (sex equal
  // to sexcode).
  struct Record {
    double y;
    double d;
    double c;
    std::int32_t idx;
    std::int32_t kept;
  };

  // A stretch [begin, end) of present records that the routines walk: one
  // block, or (singles) a run of blocks of one record each. The one-sex setting
  // leaves out blocks without a kept record and the records before the first
  // kept one of a block, whose whitened rows and contributions are all zero.
  // A block of the all-records setting also carries the diagonal and the
  // off-diagonal entry of C'C = V^-1 for its corner C, both constant and
  // read from its first row: alpha = d^2, beta = d c (0 elsewhere).
  struct Span {
    std::int32_t begin;
    std::int32_t end;
    bool singles;
    double alpha;
    double beta;
  };

  // The kept records of one sex setting: the stretches to walk and the sums
  // of the whitened intercept zw (zw = d_k + k c_k) over the kept records.
  struct Selection {
    std::vector<Span> spans;
    int nkept = 0;
    double szz = 0.0;  // sum of zw^2
    double szy = 0.0;  // sum of zw y
    double syy = 0.0;  // sum of y^2, the scale of the residual noise rule
  };

  int nind() const { return nind_; }
  int npresent() const { return static_cast<int>(records_.size()); }
  double varres() const { return varres_; }
  const Record* records() const { return records_.data(); }
  // sexonly exactly 1: only the records of sexcode; any other value: all.
  const Selection& selection(int sexonly) const { return sexonly == 1 ? one_sex_ : all_; }

 private:
  int nind_ = 0;
  double varres_ = 0.0;
  std::vector<Record> records_;
  Selection all_;
  Selection one_sex_;
};

}  // namespace zandik2
