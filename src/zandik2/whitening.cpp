/*
 * Builds the two coefficient vectors that stand in for the whitening matrix, and turns one trait
 * column into the records, stretches and intercept sums read by both sex settings. The constructor
 * filters the present records first, because the blocksize entries count those alone. The entries
 * must then pass their check before the block walk, which indexes records and coefficients without
 * bounds tests.
 */
#include "zandik2/whitening.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/family.hpp"

namespace zandik2 {

BlockWhitening MYL(int maxblock, double varfam, double varres) {
  BlockWhitening w;
  w.varfam_ = varfam;
  w.varres_ = varres;
  // An order of 0 still carries both components, but its vectors stay empty, so check_blocks then
  // refuses every positive block size.
  if (maxblock <= 0) return w;
  const std::size_t n = static_cast<std::size_t>(maxblock);
  w.diag_.resize(n);
  w.above_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const zandik::MylRow row = zandik::MYL_row(static_cast<int>(k), varfam, varres);
    w.diag_[k] = row.diag;
    w.above_[k] = row.off;
  }
  return w;
}

namespace {

// Refuses a blocksize vector that would make the routines read past the
// present records or past the whitening vectors.
void check_blocks(int nblock, const int* blocksize, int maxblock, std::size_t npresent) {
  // Summed in 64 bits so that large entries cannot wrap around to a matching total.
  std::int64_t total = 0;
  for (int b = 0; b < nblock; ++b) {
    const int s = blocksize[b];
    if (s < 0)
      throw BlockSizeError("family " + std::to_string(b + 1) + " has a negative number of records (" +
                           std::to_string(s) + ") with a value of the trait");
    // A block of s records reads coefficients 0 .. s-1, so s equal to maxblock is the last size
    // that fits.
    if (s > maxblock)
      throw BlockSizeError("family " + std::to_string(b + 1) + " has " + std::to_string(s) +
                           " records with a value of the trait, more than the largest family (" +
                           std::to_string(maxblock) + ")");
    total += s;
  }
  if (total != static_cast<std::int64_t>(npresent))
    throw BlockSizeError("the families hold " + std::to_string(total) +
                         " records with a value of the trait, but the trait has " + std::to_string(npresent) +
                         " present values");
}

// Appends the stretch [begin, end) of one block; a stretch of one record
// joins a run of single records that ends where it begins.
void add_span(std::vector<WhitenedTrait::Span>& spans, std::int32_t begin, std::int32_t end, double alpha,
              double beta) {
  // Blocks of 1, 1, 3 and 1 records give the runs [0, 2), [2, 5) and [5, 6). A single record drops
  // the alpha and beta passed in.
  if (end - begin == 1) {
    if (!spans.empty() && spans.back().singles && spans.back().end == begin) {
      spans.back().end = end;
    } else {
      spans.push_back({begin, end, true, 0.0, 0.0});
    }
    return;
  }
  spans.push_back({begin, end, false, alpha, beta});
}

// Whitened intercept of a record: the row sum of its row of the corner,
// d_k + k c_k.
double whitened_intercept(const WhitenedTrait::Record& r, std::int32_t later) {
  return r.d + static_cast<double>(later) * r.c;
}

// later counts all later present records of the block, kept or not, so a record adds the same zw
// to both selections.
void add_to_sums(WhitenedTrait::Selection& sel, const WhitenedTrait::Record& r, std::int32_t later) {
  const double zw = whitened_intercept(r, later);
  ++sel.nkept;
  sel.szz += zw * zw;
  sel.szy += zw * r.y;
  sel.syy += r.y * r.y;
}

}  // namespace

WhitenedTrait::WhitenedTrait(int nind, const double* pheno, int misscode, const int* sex, int sexcode, int nblock,
                             const int* blocksize, const BlockWhitening& lmat)
    : nind_(nind), varres_(lmat.varres()) {
  if (nind < 0) throw BlockSizeError("a negative number of records (" + std::to_string(nind) + ")");
  if (nblock < 0) throw BlockSizeError("a negative number of families (" + std::to_string(nblock) + ")");
  const double missing = static_cast<double>(misscode);
  records_.reserve(static_cast<std::size_t>(nind));
  for (int i = 0; i < nind; ++i) {
    const double y = pheno[i];
    if (y == missing || std::isnan(y)) continue;
    records_.push_back({y, 0.0, 0.0, i, sex[i] == sexcode ? 1 : 0});
  }
  check_blocks(nblock, blocksize, lmat.maxblock(), records_.size());

  std::int32_t first = 0;
  for (int b = 0; b < nblock; ++b) {
    const std::int32_t s = blocksize[b];
    // Without this skip, an empty last family would make head below refer past the end of the
    // records.
    if (s == 0) continue;
    const std::int32_t end = first + s;
    // The value end means that no kept record has been met yet.
    std::int32_t first_kept = end;
    for (std::int32_t j = first; j < end; ++j) {
      Record& r = records_[static_cast<std::size_t>(j)];
      const std::int32_t later = end - 1 - j;
      r.d = lmat.diag(later);
      r.c = lmat.above(later);
      add_to_sums(all_, r, later);
      if (r.kept != 0) {
        add_to_sums(one_sex_, r, later);
        if (first_kept == end) first_kept = j;
      }
    }
    const Record& head = records_[static_cast<std::size_t>(first)];
    // With both components 1 and two records, d^2 = 2/3 and d c = -1/3, the entries of the inverse
    // of the matrix with 2 on and 1 off the diagonal.
    add_span(all_.spans, first, end, head.d * head.d, head.d * head.c);
    // Flags 0, 1, 0 give a stretch of two records: those after the first kept one stay in, even
    // when not kept.
    if (first_kept < end) add_span(one_sex_.spans, first_kept, end, 0.0, 0.0);
    first = end;
  }
}

}  // namespace zandik2
