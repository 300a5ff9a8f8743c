#include "scan/kept_results.hpp"

#include <stdexcept>

namespace zandik::scan {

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
    count_.push_back(static_cast<int>(count));
    blocks_.push_back(std::move(block));
  }
  nrows_ = static_cast<int>(p.size());
}

void RowOrder::clear() {
  blocks_.clear();
  last_.clear();
  count_.clear();
  nrows_ = 0;
}

int RowOrder::rows_before(std::size_t block) const {
  int rows = 0;
  for (std::size_t b = 0; b < block; ++b) rows += count_[b];
  return rows;
}

int RowOrder::count_below(double v) const {
  // The first block whose last p-value is not below v holds the first row that is not.
  const auto b = static_cast<std::size_t>(std::lower_bound(last_.begin(), last_.end(), v) - last_.begin());
  if (b == blocks_.size()) return nrows_;
  const std::vector<double>& p = blocks_[b].p;
  return rows_before(b) + static_cast<int>(std::lower_bound(p.begin(), p.end(), v) - p.begin());
}

int RowOrder::count_up_to(double v) const {
  const auto b = static_cast<std::size_t>(std::upper_bound(last_.begin(), last_.end(), v) - last_.begin());
  if (b == blocks_.size()) return nrows_;
  const std::vector<double>& p = blocks_[b].p;
  return rows_before(b) + static_cast<int>(std::upper_bound(p.begin(), p.end(), v) - p.begin());
}

std::uint32_t RowOrder::drop_last() {
  if (nrows_ == 0) throw std::logic_error("a row dropped from an empty kept table");
  Block& block = blocks_.back();
  const std::uint32_t slot = block.slot.back();
  block.p.pop_back();
  block.slot.pop_back();
  --count_.back();
  --nrows_;
  if (block.p.empty()) {
    blocks_.pop_back();
    last_.pop_back();
    count_.pop_back();
  } else {
    last_.back() = block.p.back();
  }
  return slot;
}

void RowOrder::insert(int q, double p, std::uint32_t slot) {
  if (q < 0 || q > nrows_) throw std::logic_error("a kept-table row outside the table");
  if (blocks_.empty()) {
    blocks_.push_back(Block{{p}, {slot}});
    last_.push_back(p);
    count_.push_back(1);
    nrows_ = 1;
    return;
  }
  // The first block that holds row q, or ends just before it.
  std::size_t b = 0;
  int before = 0;
  while (b + 1 < blocks_.size() && q > before + count_[b]) before += count_[b++];
  Block& block = blocks_[b];
  const auto at = static_cast<std::ptrdiff_t>(q - before);
  block.p.insert(block.p.begin() + at, p);
  block.slot.insert(block.slot.begin() + at, slot);
  ++count_[b];
  ++nrows_;
  last_[b] = block.p.back();
  if (block.p.size() >= 2 * kBlockRows) split(b);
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
  count_[b] = static_cast<int>(half);
  const auto next = static_cast<std::ptrdiff_t>(b + 1);
  last_.insert(last_.begin() + next, tail.p.back());
  count_.insert(count_.begin() + next, static_cast<int>(tail.p.size()));
  blocks_.insert(blocks_.begin() + next, std::move(tail));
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
