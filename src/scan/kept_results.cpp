#include "scan/kept_results.hpp"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include "common/ranking.hpp"

namespace zandik::scan {
namespace {

// Integer columns (0-based) that order the rows after a scan, most significant first.
template <std::size_t NInt>
constexpr auto sort_keys() {
  if constexpr (NInt == 3) {
    return std::array<std::size_t, 2>{2, 1};      // isnp, itrait
  } else {
    return std::array<std::size_t, 3>{2, 3, 1};   // isnp1, isnp2, itrait
  }
}

}  // namespace

template <std::size_t NInt, EntryRule Rule>
KeptTable<NInt, Rule>::KeptTable(int nrows)
    : rows_(static_cast<std::size_t>(nrows > 0 ? nrows : 0), Indices{}),
      pvalues_(rows_.size(), 1.0) {
  if (!pvalues_.empty()) plast_ = pvalues_.back();
}

template <std::size_t NInt, EntryRule Rule>
void KeptTable<NInt, Rule>::enter(double pcand, const Indices& row) {
  const int n = nrows();
  int ipos = n;
  zandik::MYSORT(pcand, pvalues_.data(), n, ipos);
  // Rows ipos .. n-1 move to ipos+1 .. n; the old row n drops out.
  const auto first = static_cast<std::ptrdiff_t>(ipos - 1);
  const auto last = static_cast<std::ptrdiff_t>(n - 1);
  std::copy_backward(rows_.begin() + first, rows_.begin() + last, rows_.end());
  std::copy_backward(pvalues_.begin() + first, pvalues_.begin() + last, pvalues_.end());
  rows_[static_cast<std::size_t>(first)] = row;
  pvalues_[static_cast<std::size_t>(first)] = pcand;
  plast_ = pvalues_.back();
}

template <std::size_t NInt, EntryRule Rule>
void KeptTable<NInt, Rule>::sort_by_keys() {
  std::vector<std::size_t> order(rows_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto before = [this](std::size_t a, std::size_t b) {
    const Indices& ra = rows_[a];
    const Indices& rb = rows_[b];
    const bool fa = ra[0] != 0;
    const bool fb = rb[0] != 0;
    if (fa != fb) return fa;   // filled rows before unfilled ones
    if (!fa) return false;     // unfilled rows keep their order
    for (const std::size_t c : sort_keys<NInt>()) {
      if (ra[c] != rb[c]) return ra[c] < rb[c];
    }
    return false;
  };
  std::stable_sort(order.begin(), order.end(), before);

  std::vector<Indices> rows(rows_.size());
  std::vector<double> pvalues(pvalues_.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    rows[k] = rows_[order[k]];
    pvalues[k] = pvalues_[order[k]];
  }
  rows_ = std::move(rows);
  pvalues_ = std::move(pvalues);
  if (!pvalues_.empty()) plast_ = pvalues_.back();
}

template class KeptTable<3, EntryRule::kBelowLast>;
template class KeptTable<4, EntryRule::kAtOrBelowLast>;

}  // namespace zandik::scan
