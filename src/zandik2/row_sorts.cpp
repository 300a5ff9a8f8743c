/*
 * Sorting takes two steps: a stable sort of row numbers on the key columns, then a gather of the
 * matrix, column by column, through those row numbers. A caller with several matrices can compute
 * the order once and apply it to each, while MYSORTD and MYSORTSNP do both steps for one matrix.
 */
#include "zandik2/row_sorts.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace zandik2 {
namespace {

template <class T>
void apply_order(const RowOrder& order, int ncol, T* mat) {
  // The row count, which is also the column stride, comes from the order, so mat must have exactly
  // that many rows.
  const std::size_t n = order.source.size();
  if (n <= 1 || ncol <= 0) return;
  // The gather goes through a copy because writing in place would overwrite values still to be
  // read. With source {2, 0, 1} a column 10, 20, 30 becomes 30, 10, 20.
  std::vector<T> column(n);
  for (std::size_t c = 0; c < static_cast<std::size_t>(ncol); ++c) {
    T* col = mat + c * n;
    for (std::size_t i = 0; i < n; ++i) column[i] = col[static_cast<std::size_t>(order.source[i])];
    std::copy(column.begin(), column.end(), col);
  }
}

template <class T>
void sort_rows(int nrow, int ncol, T* mat, int nkey, const int* keys) {
  if (nrow <= 1 || ncol <= 0 || nkey <= 0) return;
  apply_order(key_row_order(nrow, nkey, keys), ncol, mat);
}

}  // namespace

RowOrder key_row_order(int nrow, int nkey, const int* keys) {
  RowOrder order;
  if (nrow <= 0) return order;
  const std::size_t n = static_cast<std::size_t>(nrow);
  order.source.resize(n);
  std::iota(order.source.begin(), order.source.end(), 0);
  if (nkey > 0) {
    const std::size_t nk = static_cast<std::size_t>(nkey);
    // Row a before row b when, on the first key column where they differ,
    // a's key is smaller; stable_sort keeps equal rows in their order.
    std::stable_sort(order.source.begin(), order.source.end(), [keys, n, nk](int a, int b) {
      for (std::size_t c = 0; c < nk; ++c) {
        const int x = keys[static_cast<std::size_t>(a) + c * n];
        const int y = keys[static_cast<std::size_t>(b) + c * n];
        if (x != y) return x < y;
      }
      // Equal key rows must compare false both ways, as the sort needs a strict ordering.
      return false;
    });
  }
  order.destination.resize(n);
  // Inverts the permutation: source {2, 0, 1} gives destination {1, 2, 0}.
  for (std::size_t i = 0; i < n; ++i) order.destination[static_cast<std::size_t>(order.source[i])] = static_cast<int>(i);
  return order;
}

void apply_row_order(const RowOrder& order, int ncol, double* dmat) { apply_order(order, ncol, dmat); }
void apply_row_order(const RowOrder& order, int ncol, int* imat) { apply_order(order, ncol, imat); }

void MYSORTD(int nrow, int ncol, double* dmat, int nkey, const int* keys) { sort_rows(nrow, ncol, dmat, nkey, keys); }
void MYSORTSNP(int nrow, int ncol, int* imat, int nkey, const int* keys) { sort_rows(nrow, ncol, imat, nkey, keys); }

}  // namespace zandik2
