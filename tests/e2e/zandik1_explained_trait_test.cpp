// End-to-end runs of zandik1 on a trait that the fixed effects explain exactly,
// next to a trait with planted SNP effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "simulate/simdata.hpp"
#include "simulate/simfiles.hpp"

namespace {

namespace fs = std::filesystem;
namespace sim = zandik::sim;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::report_lines;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::tokens;

// A report value: 0.581E-15, or 0.345-128 (an exponent beyond 99 without E).
double value_of(const std::string& field) {
  const std::size_t sign = field.find_last_of("+-");
  if (field.find('E') != std::string::npos || sign == std::string::npos || sign == 0) return std::stod(field);
  return std::stod(field.substr(0, sign) + "E" + field.substr(sign));
}

// The result rows of a "_sig.out" report: the lines between its second and
// third rules of "-", split into fields.
std::vector<std::vector<std::string>> result_rows(const fs::path& report) {
  std::vector<std::vector<std::string>> rows;
  int rules = 0;
  for (const std::string& line : report_lines(read_file(report))) {
    if (!line.empty() && line.find_first_not_of('-') == std::string::npos) {
      ++rules;
    } else if (rules == 2) {
      rows.push_back(tokens(line));
    }
  }
  return rows;
}

// A row of the explained trait: every p-value 1 with estimate and t value 0, or
// not testable (an empty genotype class or cell: 0.999 in every field).
bool shows_no_effect(double p_overall, double effect, double t, double p) {
  const bool none = p_overall == 1.0 && p == 1.0 && effect == 0.0 && t == 0.0;
  const bool untestable = p_overall == 0.999 && p == 0.999 && effect == 0.999 && t == 0.999;
  return none || untestable;
}

enum class Explained { by_class_factor, by_own_covariate };

// 300 individuals, 12 SNPs in two files, trait1 explained exactly by the fixed
// effects, trait2 with an additive effect at SNP 3 and an additive x additive
// pair (4, 9); every result of the scans fits in the kept-results tables.
sim::SimData explained_data(Explained how, int dopair) {
  sim::SimOptions opt;
  opt.seed = 20240611;
  opt.nind = 300;
  opt.nsnpfile = {6, 6};
  opt.ntrait = 2;
  opt.nfactor = how == Explained::by_class_factor ? 1 : 0;
  opt.nlevel = 3;
  opt.ncovar = how == Explained::by_class_factor ? 0 : 1;
  opt.freq_min = 0.3;
  opt.freq_max = 0.7;
  opt.miss_trait = 0.02;
  opt.dopair = dopair;
  opt.ntop1 = 2 * 12 * 2;
  opt.ntop2 = 2 * 12 * 11 * 2;
  opt.effects = {{sim::EffectKind::additive, 3, 0, 2, 2.0}, {sim::EffectKind::AA, 4, 9, 2, 1.5}};
  sim::SimData d = sim::simulate(opt);
  // trait1: a value for each herd (0.10, 0.37, 2.90), or the covariate itself;
  // its missing values stay missing.
  const double herd_value[] = {0.10, 0.37, 2.90};
  const double missing = static_cast<double>(opt.misscode);
  for (std::size_t i = 0; i < static_cast<std::size_t>(opt.nind); ++i) {
    if (d.trait[i] == missing) continue;
    d.trait[i] = how == Explained::by_class_factor ? herd_value[d.factor[i] - 1] : d.covar[i];
  }
  return d;
}

// In every report trait1 shows no effect at all, while the planted effects of
// trait2 are the smallest p-values: an additive effect at SNP 3 leads the
// single-locus report, the additive x additive pair (4, 9) the pairwise report.
// Without the exact-fit rule the rounding noise of trait1's adjusted values
// (about 1E-16) is tested as data and gives p-values far below 1.
TEST(Zandik1ExplainedTraitTest, ExactlyExplainedTraitShowsNoEffect) {
  for (const Explained how : {Explained::by_class_factor, Explained::by_own_covariate}) {
    for (const int dopair : {0, 1}) {
      SCOPED_TRACE(std::string(how == Explained::by_class_factor ? "class factor" : "own covariate") +
                   ", dopair " + std::to_string(dopair));
      TempDir dir;
      const sim::SimData data = explained_data(how, dopair);
      sim::write_files(data, dir.path().string());
      const auto result = run_in(dir.path(), program_path("zandik1"));
      ASSERT_EQ(result.status, 0) << result.err;

      // Single locus: a result of p 1 never enters the table, so trait1 has no
      // row; trait2 fills the table, led by the planted SNP's additive test.
      // Fields: Chr, Locus, Trait, P_m, Test, Effect, t-value, P_value, ...
      const auto single = result_rows(dir.file("single_locus_sig.out"));
      ASSERT_FALSE(single.empty());
      const auto top1 = std::min_element(single.begin(), single.end(), [](const auto& a, const auto& b) {
        return value_of(a.at(7)) < value_of(b.at(7));
      });
      EXPECT_EQ((*top1)[1], data.snpname[2]);
      EXPECT_EQ((*top1)[2], "trait2");
      EXPECT_EQ((*top1)[4], "a");
      EXPECT_LT(value_of((*top1)[7]), 1e-20);
      for (const auto& row : single) {
        EXPECT_EQ(row.at(2), "trait2") << row.at(1) << " " << row.at(4) << " P_value " << row.at(7);
      }
      if (dopair != 1) {
        EXPECT_FALSE(fs::exists(dir.file("pairwise_sig.out")));
        continue;
      }

      // Pairwise: ntop2 at its cap, the number of results, so trait1's results
      // of p 1 enter too (those that later ties with p 1 push out excepted).
      // Fields: Chr1, Locus1, Chr2, Locus2, Trait, P_I, Test, Effect, t-value,
      // P_value, ...
      const auto pairs = result_rows(dir.file("pairwise_sig.out"));
      std::size_t trait1_rows = 0;
      for (const auto& row : pairs) {
        if (row.at(4) != "trait1") continue;
        ++trait1_rows;
        EXPECT_TRUE(shows_no_effect(value_of(row.at(5)), value_of(row.at(7)), value_of(row.at(8)),
                                    value_of(row.at(9))))
            << row.at(1) << " " << row.at(3) << " " << row.at(6) << ": P_I " << row.at(5) << ", effect "
            << row.at(7) << ", t " << row.at(8) << ", P_value " << row.at(9);
      }
      EXPECT_GT(trait1_rows, 0u);
      const auto top2 = std::min_element(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return value_of(a.at(9)) < value_of(b.at(9));
      });
      EXPECT_EQ((*top2)[1], data.snpname[3]);
      EXPECT_EQ((*top2)[3], data.snpname[8]);
      EXPECT_EQ((*top2)[4], "trait2");
      EXPECT_EQ((*top2)[6], "AA");
      EXPECT_LT(value_of((*top2)[9]), 1e-6);

      // "pairwise_net.out": chr1, locus1, chr2, locus2, trait, test, p-value.
      std::size_t trait1_records = 0;
      for (const std::string& line : report_lines(read_file(dir.file("pairwise_net.out")))) {
        const auto record = tokens(line);
        ASSERT_EQ(record.size(), 7u) << line;
        if (record[4] != "trait1") continue;
        ++trait1_records;
        const double p = value_of(record[6]);
        EXPECT_TRUE(p == 1.0 || p == 0.999) << line;
      }
      EXPECT_EQ(trait1_records, trait1_rows);
    }
  }
}

}  // namespace
