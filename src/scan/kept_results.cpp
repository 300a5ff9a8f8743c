#include "scan/kept_results.hpp"

#include <algorithm>
#include <stdexcept>

namespace zandik::scan {
namespace {

// The first of the n ascending values a[0 .. n - 1] for which below(a[i], v)
// is false (lower_bound with below = "<", upper_bound with below = "<="),
// without a branch on the values: a search on random p-values mispredicts
// every branch it takes on them.
template <class Below>
std::size_t first_not(const double* a, std::size_t n, double v, Below below) {
  if (n == 0) return 0;
  const double* base = a;
  while (n > 1) {
    const std::size_t half = n / 2;
    base += below(base[half], v) ? half : 0;
    n -= half;
  }
  return static_cast<std::size_t>(base - a) + (below(*base, v) ? 1 : 0);
}

std::size_t first_not_below(const std::vector<double>& a, double v) {
  return first_not(a.data(), a.size(), v, [](double x, double y) { return x < y; });
}
std::size_t first_above(const std::vector<double>& a, double v) {
  return first_not(a.data(), a.size(), v, [](double x, double y) { return x <= y; });
}

}  // namespace

void RowOrder::assign(std::span<const double> p) {
  clear();
  for (std::size_t first = 0; first < p.size(); first += kBlockRows) {
    const std::size_t count = std::min(kBlockRows, p.size() - first);
    Block block;
    block.p.assign(p.begin() + static_cast<std::ptrdiff_t>(first),
                   p.begin() + static_cast<std::ptrdiff_t>(first + count));
    block.slot.resize(count);
    std::iota(block.slot.begin(), block.slot.end(), static_cast<std::uint32_t>(first));
    last_.push_back(block.p.back());
    blocks_.push_back(std::move(block));
  }
  nrows_ = static_cast<int>(p.size());
  rebuild_counts();
}

void RowOrder::clear() {
  blocks_.clear();
  last_.clear();
  tree_.clear();
  nrows_ = 0;
}

void RowOrder::rebuild_counts() {
  const std::size_t n = blocks_.size();
  tree_.assign(n + 1, 0);
  for (std::size_t i = 1; i <= n; ++i) {
    tree_[i] += static_cast<int>(blocks_[i - 1].p.size());
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
}

void RowOrder::add_rows(std::size_t block, int n) {
  for (std::size_t i = block + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += n;
}

int RowOrder::rows_before(std::size_t block) const {
  int rows = 0;
  for (std::size_t i = block; i > 0; i -= i & (~i + 1)) rows += tree_[i];
  return rows;
}

std::size_t RowOrder::block_of_row(int q) const {
  // The largest prefix of blocks with fewer than q rows... counted down the tree:
  // the blocks before the answer hold fewer than q rows, the answer reaches q.
  const std::size_t n = blocks_.size();
  std::size_t pos = 0;
  int before = 0;
  std::size_t step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step > 0; step /= 2) {
    if (pos + step <= n && before + tree_[pos + step] < q) {
      pos += step;
      before += tree_[pos];
    }
  }
  return std::min(pos, n - 1);
}

int RowOrder::count_below(double v) const {
  // The first block whose last p-value is not below v holds the first row that is not.
  const std::size_t b = first_not_below(last_, v);
  if (b == blocks_.size()) return nrows_;
  return rows_before(b) + static_cast<int>(first_not_below(blocks_[b].p, v));
}

int RowOrder::count_up_to(double v) const {
  const std::size_t b = first_above(last_, v);
  if (b == blocks_.size()) return nrows_;
  return rows_before(b) + static_cast<int>(first_above(blocks_[b].p, v));
}

std::uint32_t RowOrder::enter(double p) {
  if (nrows_ == 0) throw std::logic_error("a result entered into an empty kept table");
  // The first row that is not below p: with no row equal to p, MYSORT's row is
  // the one just after the rows below p (it brackets p between them), and the
  // new row goes there without counting any rows.
  const std::size_t b = first_not_below(last_, p);
  if (b < blocks_.size()) {
    const std::vector<double>& bp = blocks_[b].p;
    const std::size_t at = first_not_below(bp, p);
    if (bp[at] != p) {
      // Before the last row, which then drops out: the new row takes its slot.
      const std::uint32_t slot = blocks_.back().slot.back();
      put(b, at, p, slot);
      drop_last();
      if (blocks_[b].p.size() >= 2 * kBlockRows) split(b);
      return slot;
    }
  }
  // Rows equal to p: MYSORT's row from the counts of rows below and up to p.
  const int ipos = zandik::mysort_row_from_counts(nrows_, count_below(p), count_up_to(p));
  const std::uint32_t slot = drop_last();
  insert(ipos - 1, p, slot);
  return slot;
}

std::uint32_t RowOrder::drop_last() {
  if (nrows_ == 0) throw std::logic_error("a row dropped from an empty kept table");
  Block& block = blocks_.back();
  const std::uint32_t slot = block.slot.back();
  block.p.pop_back();
  block.slot.pop_back();
  add_rows(blocks_.size() - 1, -1);
  --nrows_;
  if (block.p.empty()) {
    // The tree's entries for the blocks before it cover none of its rows.
    blocks_.pop_back();
    last_.pop_back();
    tree_.pop_back();
  } else {
    last_.back() = block.p.back();
  }
  return slot;
}

void RowOrder::put(std::size_t b, std::size_t at, double p, std::uint32_t slot) {
  Block& block = blocks_[b];
  block.p.insert(block.p.begin() + static_cast<std::ptrdiff_t>(at), p);
  block.slot.insert(block.slot.begin() + static_cast<std::ptrdiff_t>(at), slot);
  add_rows(b, 1);
  ++nrows_;
  last_[b] = block.p.back();
}

void RowOrder::insert(int q, double p, std::uint32_t slot) {
  if (q < 0 || q > nrows_) throw std::logic_error("a kept-table row outside the table");
  if (blocks_.empty()) {
    blocks_.push_back(Block{{p}, {slot}});
    last_.push_back(p);
    nrows_ = 1;
    rebuild_counts();
    return;
  }
  const std::size_t b = block_of_row(q);
  put(b, static_cast<std::size_t>(q - rows_before(b)), p, slot);
  if (blocks_[b].p.size() >= 2 * kBlockRows) split(b);
}

void RowOrder::split(std::size_t b) {
  Block tail;
  Block& head = blocks_[b];
  const auto half = static_cast<std::ptrdiff_t>(head.p.size() / 2);
  tail.p.assign(head.p.begin() + half, head.p.end());
  tail.slot.assign(head.slot.begin() + half, head.slot.end());
  head.p.resize(static_cast<std::size_t>(half));
  head.slot.resize(static_cast<std::size_t>(half));
  last_[b] = head.p.back();
  const auto next = static_cast<std::ptrdiff_t>(b + 1);
  last_.insert(last_.begin() + next, tail.p.back());
  blocks_.insert(blocks_.begin() + next, std::move(tail));
  rebuild_counts();
}

std::vector<std::uint32_t> RowOrder::slots() const {
  std::vector<std::uint32_t> order;
  order.reserve(static_cast<std::size_t>(nrows_));
  for (const Block& block : blocks_) order.insert(order.end(), block.slot.begin(), block.slot.end());
  return order;
}

// The tables of zandik1 and zandik3, made once here for every program that links them.
template class KeptTable<3, 1, EntryRule::kBelowLast>;
template class KeptTable<4, 1, EntryRule::kAtOrBelowLast>;

}  // namespace zandik::scan
