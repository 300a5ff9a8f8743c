#include "simulate/simfamily.hpp"

#include "simulate/simrandom.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <utility>

namespace zandik::sim {

namespace {

// One record in key order: its two family keys and its family number.
struct Slot {
  int sire = 0;
  int dam = 0;
  int family = 0;
};

// Appends count records of one sire, each with a dam drawn from the
// (count + 2) / 3 numbers from first on (half sibs in full-sib groups of
// about three); returns the first dam number left free.
int add_offspring(Random& rng, int sire, int count, int first, int family, std::vector<Slot>& slots) {
  const int ndam = (count + 2) / 3;
  for (int k = 0; k < count; ++k) slots.push_back({sire, first + rng.pick(ndam) - 1, family});
  return first + ndam;
}

// The records family by family in key order: those of unknown sire first
// (sire 0, dams ascending), then the families of known sire, sires ascending.
std::vector<Slot> lay_out_families(const SimOptions& opt, SimData& d) {
  const int n = opt.nind;
  Random size_rng = stream(opt.seed, Stream::family_size);
  Random merge_rng = stream(opt.seed, Stream::family_merge);
  Random dam_rng = stream(opt.seed, Stream::family_dam);
  std::vector<Slot> slots;
  slots.reserve(static_cast<std::size_t>(n));
  int next_sire = n + 1;
  int next_dam = 2 * n + 1;

  d.nunknown = static_cast<int>(std::llround(opt.unknown_sire * n));
  for (int k = 0; k < d.nunknown; ++k) slots.push_back({0, next_dam++, ++d.nfamily});

  const int span = opt.family_max - opt.family_min + 1;
  for (int left = n - d.nunknown; left > 0;) {
    const int size = std::min(opt.family_min + size_rng.pick(span) - 1, left);
    left -= size;
    const int family = ++d.nfamily;
    d.maxfamily = std::max(d.maxfamily, size);
    if (size >= 2 && merge_rng.uniform() < opt.merged_families) {
      // Two sire groups: every other dam of the first group lies below the
      // shared dam, every other dam of the second above it.
      const int first_size = merge_rng.pick(size - 1);
      const int shared = add_offspring(dam_rng, next_sire++, first_size - 1, next_dam, family, slots);
      slots.push_back({next_sire - 1, shared, family});
      slots.push_back({next_sire, shared, family});
      next_dam = add_offspring(dam_rng, next_sire++, size - first_size - 1, shared + 1, family, slots);
      ++d.nmerged;
    } else {
      next_dam = add_offspring(dam_rng, next_sire++, size, next_dam, family, slots);
    }
  }
  if (d.nunknown > 0) d.maxfamily = std::max(d.maxfamily, 1);
  d.nsiregroup = next_sire - (n + 1);
  return slots;
}

}  // namespace

void draw_families(const SimOptions& opt, SimData& d) {
  if (!opt.families()) return;
  const std::vector<Slot> slots = lay_out_families(opt, d);

  // File order: a Fisher-Yates shuffle of the key order.
  const std::size_t n = slots.size();
  std::vector<std::size_t> record(n);
  std::iota(record.begin(), record.end(), std::size_t{0});
  Random order_rng = stream(opt.seed, Stream::family_order);
  for (std::size_t i = n; i > 1; --i) {
    std::swap(record[i - 1], record[static_cast<std::size_t>(order_rng.pick(static_cast<int>(i)) - 1)]);
  }
  d.sire.resize(n);
  d.dam.resize(n);
  d.family.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    d.sire[record[k]] = slots[k].sire;
    d.dam[record[k]] = slots[k].dam;
    d.family[record[k]] = slots[k].family;
  }

  d.family_effect.resize(static_cast<std::size_t>(d.nfamily) * static_cast<std::size_t>(opt.ntrait));
  Random effect_rng = stream(opt.seed, Stream::family_effect);
  for (double& e : d.family_effect) e = opt.family_sd * effect_rng.normal();
}

}  // namespace zandik::sim
