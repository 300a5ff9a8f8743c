#pragma once
// zandik2's row sorts: the rows of a double or an integer matrix put into
// ascending order of the rows of a separate integer key matrix, which they
// never change. The permutation depends only on the keys, so sorting the
// phenotype table and the genotype matrix with the same key matrix moves their
// rows alike. (The genotype test library's MYSORTD sorts on columns of the data
// matrix itself: another routine.)
//
// Matrices column by column: dmat / imat nrow x ncol, keys nrow x nkey with
// column 1 the most significant key. The order is that of a stable sort on the
// key rows compared column by column as signed integers: rows with equal keys
// keep their relative order. nrow of 1 or less, or nkey of 0 or less, leave the
// matrix as it is; so does ncol of 0 or less.
#include <vector>

namespace zandik2 {

// The sorted order of the rows: source[i] is the row (0-based) that moves to
// row i, destination[r] the row that row r moves to (its inverse), so a caller
// can put rows in place as it reads them in their original order.
struct RowOrder {
  std::vector<int> source;
  std::vector<int> destination;
};

// Computed once in O(nrow log nrow) key-row comparisons. nrow of 0 or less
// gives empty vectors; nkey of 0 or less the identity.
RowOrder key_row_order(int nrow, int nkey, const int* keys);

// Moves the rows of an nrow x ncol matrix (nrow = order.source.size()) into
// the order: new row i = old row order.source[i].
void apply_row_order(const RowOrder& order, int ncol, double* dmat);
void apply_row_order(const RowOrder& order, int ncol, int* imat);

void MYSORTD(int nrow, int ncol, double* dmat, int nkey, const int* keys);
void MYSORTSNP(int nrow, int ncol, int* imat, int nkey, const int* keys);

}  // namespace zandik2
