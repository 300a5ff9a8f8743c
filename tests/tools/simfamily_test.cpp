// Families of the simulated data set: the keys written to the phenotype file
// form, under the family rule, the families the options ask for; the family
// effect is one draw per such family; families off leave every file as before.
#include "simulate/simdata.hpp"
#include "simulate/simfiles.hpp"
#include "simulate/simoptions.hpp"
#include "sim_test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

using simtest::fields_of;
using simtest::lines_of;
using simtest::read_file;
using namespace zandik::sim;

SimOptions family_options(int min, int max, double unknown, double merged) {
  SimOptions o;
  o.seed = 11;
  o.nind = 400;
  o.nsnpfile = {3, 2};
  o.family_min = min;
  o.family_max = max;
  o.unknown_sire = unknown;
  o.merged_families = merged;
  o.family_sd = 1.0;
  return o;
}

struct Keys {
  std::vector<int> sire, dam;  // file order
};

Keys keys_from_file(const std::string& path) {
  const std::vector<std::string> lines = lines_of(read_file(path));
  Keys k;
  EXPECT_FALSE(lines.empty());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = fields_of(lines[i]);
    EXPECT_GE(f.size(), 4u) << lines[i];
    if (f.size() < 4) continue;
    EXPECT_EQ(f[0], std::to_string(i));
    k.sire.push_back(std::stoi(f[2]));
    k.dam.push_back(std::stoi(f[3]));
  }
  return k;
}

// The records in family order: sorted by first key, then second key, records
// with equal keys in file order.
std::vector<std::size_t> family_order(const Keys& k) {
  std::vector<std::size_t> order(k.sire.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return k.sire[a] != k.sire[b] ? k.sire[a] < k.sire[b] : k.dam[a] < k.dam[b];
  });
  return order;
}

// The family rule on the records in family order: record i+1 opens a new
// family when its first key is 0 or when both its keys differ from record i's.
// Returns each family's records (file-order indices), in family order.
std::vector<std::vector<std::size_t>> families_by_rule(const Keys& k) {
  std::vector<std::vector<std::size_t>> families;
  const std::vector<std::size_t> order = family_order(k);
  for (std::size_t j = 0; j < order.size(); ++j) {
    const std::size_t i = order[j], prev = j > 0 ? order[j - 1] : 0;
    if (j == 0 || k.sire[i] == 0 || (k.sire[i] != k.sire[prev] && k.dam[i] != k.dam[prev])) {
      families.emplace_back();
    }
    families.back().push_back(i);
  }
  return families;
}

class SimFamilyTest : public simtest::ScratchDir {};

TEST_F(SimFamilyTest, KeysFormTheFamiliesAskedForUnderTheFamilyRule) {
  struct Case {
    int min, max;
    double unknown, merged;
  };
  const Case cases[] = {
      {1, 20, 0.05, 0.2}, {3, 7, 0.0, 1.0}, {1, 1, 0.1, 0.5}, {400, 400, 0.0, 0.0}, {2, 9, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sizes " + std::to_string(c.min) + ":" + std::to_string(c.max) + " unknown " +
                 std::to_string(c.unknown) + " merged " + std::to_string(c.merged));
    const SimData d = simulate(family_options(c.min, c.max, c.unknown, c.merged));
    write_files(d, path("set"));
    const Keys k = keys_from_file(path("set/pheno.dat"));
    ASSERT_EQ(k.sire.size(), 400u);
    const auto families = families_by_rule(k);

    // The rule's families are the simulator's, numbered in key order.
    ASSERT_EQ(static_cast<int>(families.size()), d.nfamily);
    std::size_t largest = 0;
    int nunknown = 0, nmerged = 0;
    std::set<int> sires;
    for (std::size_t b = 0; b < families.size(); ++b) {
      const auto& members = families[b];
      largest = std::max(largest, members.size());
      std::set<int> own_sires;
      for (std::size_t i : members) {
        EXPECT_EQ(d.family[i], static_cast<int>(b) + 1);
        own_sires.insert(k.sire[i]);
        if (k.sire[i] != 0) sires.insert(k.sire[i]);
      }
      if (own_sires.count(0) > 0) {
        EXPECT_EQ(members.size(), 1u) << "a record of unknown sire is a family of its own";
        ++nunknown;
        continue;
      }
      // A family of known sire has the drawn size (the last one may be cut
      // short) and one sire, or two adjacent sires joined through a dam.
      EXPECT_LE(members.size(), static_cast<std::size_t>(c.max));
      if (b + 1 < families.size()) {
        EXPECT_GE(members.size(), static_cast<std::size_t>(c.min));
      }
      ASSERT_LE(own_sires.size(), 2u);
      if (own_sires.size() == 2) {
        EXPECT_EQ(*own_sires.rbegin(), *own_sires.begin() + 1);
        ++nmerged;
      }
    }
    EXPECT_EQ(static_cast<int>(largest), d.maxfamily);
    EXPECT_EQ(nunknown, d.nunknown);
    EXPECT_EQ(nunknown, static_cast<int>(std::lround(c.unknown * 400)));
    EXPECT_EQ(nmerged, d.nmerged);
    EXPECT_EQ(static_cast<int>(sires.size()), d.nsiregroup);
    if (c.merged == 1.0) {
      EXPECT_EQ(nmerged, d.nfamily - nunknown);  // every family of known sire is two groups
    } else if (c.merged > 0.0 && c.min > 1) {
      EXPECT_GT(nmerged, 0);
    }
    const auto order = family_order(k);
    EXPECT_FALSE(std::is_sorted(order.begin(), order.end())) << "the file is in key order";
  }
}

// Merging two sire groups changes their keys, not the families: with the same
// seed the rule forms families of the same sizes, from more sires.
TEST_F(SimFamilyTest, MergedSireGroupsFormTheFamiliesOfTheUnmergedSet) {
  const auto sizes = [](const SimData& d) {
    Keys k{d.sire, d.dam};
    std::vector<std::size_t> s;
    for (const auto& members : families_by_rule(k)) s.push_back(members.size());
    return s;
  };
  const SimData single = simulate(family_options(2, 12, 0.1, 0.0));
  const SimData merged = simulate(family_options(2, 12, 0.1, 0.4));
  EXPECT_EQ(single.nmerged, 0);
  EXPECT_GT(merged.nmerged, 5);
  EXPECT_EQ(sizes(merged), sizes(single));
  EXPECT_EQ(merged.nsiregroup, single.nsiregroup + merged.nmerged);
  EXPECT_EQ(merged.family, single.family);
}

TEST(SimFamilyEffectTest, OneDrawPerFamilyAndTraitNothingElseChanges) {
  SimOptions o = family_options(1, 15, 0.05, 0.3);
  o.nind = 3000;
  o.nfactor = 0;
  o.ncovar = 0;
  o.miss_trait = 0.0;
  o.residual_sd = 0.0;
  o.family_sd = 2.0;
  const SimData d = simulate(o);
  const std::size_t n = 3000, nfam = static_cast<std::size_t>(d.nfamily);
  ASSERT_EQ(d.family_effect.size(), 2 * nfam);
  for (std::size_t t = 0; t < 2; ++t) {
    double squares = 0.0;
    for (std::size_t b = 0; b < nfam; ++b) squares += d.family_effect[b + nfam * t] * d.family_effect[b + nfam * t];
    EXPECT_NEAR(squares / static_cast<double>(nfam), 4.0, 0.6);
    for (std::size_t i = 0; i < n; ++i) {
      const double effect = d.family_effect[static_cast<std::size_t>(d.family[i] - 1) + nfam * t];
      EXPECT_EQ(d.trait[i + n * t], round_decimal(o.mean + effect));
    }
  }
  EXPECT_NE(d.family_effect[0], d.family_effect[nfam]);  // the traits draw their own

  // Without a family effect the traits and genotypes are those of the same set
  // without families.
  o.residual_sd = 1.0;
  o.family_sd = 0.0;
  const SimData with_keys = simulate(o);
  o.family_min = o.family_max = 0;
  o.unknown_sire = o.merged_families = 0.0;
  const SimData without = simulate(o);
  EXPECT_EQ(with_keys.trait, without.trait);
  EXPECT_EQ(with_keys.snp, without.snp);
  EXPECT_TRUE(without.sire.empty());
}

TEST_F(SimFamilyTest, FilesCarryTheKeyColumnsAndTheSixValueRecordFour) {
  SimOptions o = family_options(1, 6, 0.1, 0.3);
  o.nind = 30;
  o.nfactor = 2;
  o.sexcode = 2;
  write_files(simulate(o), path("set"));
  const auto settings = lines_of(read_file(path("set/parameter.dat")));
  ASSERT_EQ(settings.size(), 19u);
  const auto values = [&](int record) { return fields_of(settings[record - 1].substr(0, 20)); };
  using V = std::vector<std::string>;
  EXPECT_EQ(values(3), (V{"8", "9"}));  // after id, sex, sire, dam, 2 factors, 1 covariate
  EXPECT_EQ(values(4), (V{"1", "3", "4", "2", "0", "2"}));
  EXPECT_EQ(values(8), (V{"5", "6"}));
  EXPECT_EQ(values(10), (V{"7"}));
  EXPECT_EQ(fields_of(lines_of(read_file(path("set/pheno.dat")))[0]),
            (V{"id", "sex", "sire", "dam", "fac1", "fac2", "cov1", "trait1", "trait2"}));
  const std::string truth = read_file(path("set/truth.txt"));
  EXPECT_NE(truth.find(" --family-size 1:6 --unknown-sire 0.1 --merged-families 0.3 --family-sd 1"),
            std::string::npos);
  EXPECT_NE(truth.find("unknown sire: 3 records with sire 0"), std::string::npos);
}

// The bundled examples are what their recorded options make, byte for byte:
// the family-free demo pins the files of a set without families, the family
// example those of a set with them.
TEST_F(SimFamilyTest, BundledExamplesRegenerateByteForByte) {
  const std::filesystem::path examples =
      std::filesystem::path(ZANDIK_FIXTURE_DIR).parent_path().parent_path() / "examples";
  for (const char* name : {"demo", "family"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path dir = examples / name;
    const std::string truth = read_file((dir / kTruthFile).string());
    const std::string prefix = "options: ";
    const std::size_t at = truth.find("\n" + prefix);
    ASSERT_NE(at, std::string::npos);
    const std::size_t start = at + 1 + prefix.size();
    std::vector<std::string> args = fields_of(truth.substr(start, truth.find('\n', start) - start));
    args.insert(args.begin(), {"--out", path(name)});
    const std::vector<std::string> written = write_files(simulate(parse_command_line(args).options), path(name));
    for (const std::string& file : written) {
      EXPECT_TRUE(read_file((dir / file).string()) == read_file(path(name) + "/" + file)) << file;
    }
  }
}

}  // namespace
