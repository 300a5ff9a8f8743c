#pragma once
// Phenotype tables and designs written out in tests, and the check of a refusal.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "io/run_error.hpp"
#include "scan/design.hpp"
#include "scan/phenotype_table.hpp"

namespace zandik_test {

using Column = std::vector<double>;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A phenotype table whose column j is cols[j - 1].
inline zandik::scan::PhenotypeTable table_of(const std::vector<Column>& cols) {
  const int nind = cols.empty() ? 0 : static_cast<int>(cols[0].size());
  zandik::scan::PhenotypeTable t(nind, static_cast<int>(cols.size()));
  for (int j = 1; j <= t.maxcol; ++j)
    for (int i = 1; i <= nind; ++i) t.at(i, j) = cols[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
  return t;
}

inline Column design_column(const zandik::scan::FixedEffectDesign& d, int j) {
  return Column(d.column(j), d.column(j) + d.nind);
}

// Runs f, which must refuse the run with a line that contains every part.
template <typename F>
void expect_refusal(F f, const std::vector<std::string>& parts) {
  try {
    f();
    ADD_FAILURE() << "no refusal";
  } catch (const zandik::io::RunError& e) {
    EXPECT_EQ(e.status(), zandik::io::kRefusalStatus);
    const std::string msg = e.line();
    EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
    for (const auto& p : parts) EXPECT_NE(msg.find(p), std::string::npos) << msg << " lacks " << p;
  }
}

}  // namespace zandik_test
