// End-to-end runs of the three scan programs on traits far from 0, on traits
// that the fixed effects explain exactly, and on traits that a SNP or a SNP
// pair explains exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace {

namespace fs = std::filesystem;
using zandik_e2e::program_path;
using zandik_e2e::read_file;
using zandik_e2e::report_lines;
using zandik_e2e::run_in;
using zandik_e2e::TempDir;
using zandik_e2e::tokens;
using zandik_e2e::write_file;

const fs::path kExamples = fs::path(ZANDIK_FIXTURE_DIR).parent_path().parent_path() / "examples";

std::string g17(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void copy_dir(const fs::path& from, const fs::path& to) {
  for (const auto& entry : fs::directory_iterator(from))
    fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
}

// The phenotype file of dir with every value of the (1-based) columns cols
// that is not missing replaced by what value_of makes of it.
template <class F>
void rewrite_traits(const fs::path& dir, const std::vector<std::size_t>& cols, double missing, F value_of) {
  std::istringstream in(read_file(dir / "pheno.dat"));
  std::string out;
  bool header = true;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = tokens(line);
    if (!header && !f.empty()) {
      const std::vector<std::string> row = f;
      for (const std::size_t c : cols) {
        if (std::stod(f[c - 1]) != missing) f[c - 1] = value_of(row, std::stod(row[c - 1]));
      }
    }
    header = false;
    for (std::size_t k = 0; k < f.size(); ++k) out += (k ? " " : "") + f[k];
    out += "\n";
  }
  write_file(dir / "pheno.dat", out);
}

// Whether shifted is ref scaled by 1E-5 as printed: the same digits with an
// exponent 5 lower ("0.147E+00" and "0.147E-05").
bool scaled_by_1e5(const std::string& ref, const std::string& shifted) {
  const std::size_t a = ref.find('E'), b = shifted.find('E');
  if (a == std::string::npos || b == std::string::npos || ref.substr(0, a) != shifted.substr(0, b)) return false;
  return std::stoi(ref.substr(a + 1)) - 5 == std::stoi(shifted.substr(b + 1));
}

// The report files of two runs, row by row and field by field: every field
// equal as printed, but for the estimates and effects of the "_sig.out" rows,
// which are the reference's scaled by 1E-5 (Effect, then every A/G_Effect).
void expect_same_but_scaled(const fs::path& ref, const fs::path& shifted) {
  for (const char* name : zandik_e2e::kScanReports) {
    SCOPED_TRACE(name);
    const std::vector<std::string> a = report_lines(read_file(ref / name));
    const std::vector<std::string> b = report_lines(read_file(shifted / name));
    ASSERT_EQ(a.size(), b.size());
    const std::string file = name;
    const std::size_t first_effect = file == "single_locus_sig.out" ? 5 : file == "pairwise_sig.out" ? 7 : 0;
    for (std::size_t r = 0; r < a.size(); ++r) {
      if (a[r] == b[r] || a[r].rfind(" CPU TIME:", 0) == 0) continue;
      const std::vector<std::string> fa = tokens(a[r]), fb = tokens(b[r]);
      ASSERT_EQ(fa.size(), fb.size()) << a[r] << "\n" << b[r];
      for (std::size_t k = 0; k < fa.size(); ++k) {
        const bool effect = first_effect > 0 && (k == first_effect || (k > first_effect + 3 && (k - first_effect - 3) % 3 == 1));
        if (fa[k] == fb[k]) continue;
        EXPECT_TRUE(effect && scaled_by_1e5(fa[k], fb[k])) << "field " << k << ": " << a[r] << "\n" << b[r];
      }
    }
  }
}

struct Example {
  const char* program;
  const char* dir;
  std::vector<std::size_t> traitcol;
};

const Example kExamplesRun[] = {
    {"zandik1", "demo", {5, 6}},
    {"zandik3", "family", {7, 8}},
    {"zandik2", "family", {7, 8}},
};

// The example data with every trait value v written as 1E6 + 1E-5 v gives the
// reports of v: the same P_m, P_I, t values and p-values in every row, the
// estimates and effects scaled by 1E-5. The spread of such a trait is about
// 1E-11 of its mean, far below a share of 1E-20 of its sum of squares, yet it
// is variance, not rounding. The reference run takes the value that the
// shifted double carries (v to within 1E-5 of its last place), so that both
// runs see the same data.
TEST(RoundingNoiseTest, TraitFarFromZeroGivesTheReportsOfItsSpread) {
  for (const Example& ex : kExamplesRun) {
    SCOPED_TRACE(std::string(ex.program) + " on " + ex.dir);
    TempDir ref, shifted;
    copy_dir(kExamples / ex.dir, ref.path());
    copy_dir(kExamples / ex.dir, shifted.path());
    auto shift = [](double v) { return 1.0e6 + 1.0e-5 * v; };
    rewrite_traits(shifted.path(), ex.traitcol, -999.0,
                   [&](const std::vector<std::string>&, double v) { return g17(shift(v)); });
    rewrite_traits(ref.path(), ex.traitcol, -999.0,
                   [&](const std::vector<std::string>&, double v) { return g17((shift(v) - 1.0e6) * 1.0e5); });
    const auto a = run_in(ref.path(), program_path(ex.program));
    const auto b = run_in(shifted.path(), program_path(ex.program));
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(b.err, "");
    expect_same_but_scaled(ref.path(), shifted.path());
  }
}

// A value field of a report: "0.123E-04", "-0.5E+00", "0.332-121" (an
// exponent beyond 99 without E); "Infinity" aside.
bool is_value(const std::string& f) {
  return f.size() > 6 && (f.rfind("0.", 0) == 0 || f.rfind("-0.", 0) == 0) && f.find_first_of("+-", 1) != std::string::npos;
}

// Every row of the reports shows no effect: p-values 1 with t values 0, or
// the not-testable 0.999 throughout (a result of p 1 never enters a table, so
// only those of 0.999 can); the figure rows 0 (or those of 0.999).
void expect_no_effect_anywhere(const fs::path& dir) {
  const std::string untestable = "0.999E+00";
  for (const std::string& line : report_lines(read_file(dir / "pairwise_sig.out"))) {
    const std::vector<std::string> f = tokens(line);
    if (f.size() < 10 || !is_value(f[5])) continue;
    const bool none = f[5] == "0.100E+01" && f[8] == "0.000E+00" && f[9] == "0.100E+01";
    EXPECT_TRUE(none || (f[5] == untestable && f[8] == untestable && f[9] == untestable)) << line;
  }
  for (const std::string& line : report_lines(read_file(dir / "single_locus_sig.out"))) {
    const std::vector<std::string> f = tokens(line);
    if (f.size() < 8 || !is_value(f[3])) continue;
    EXPECT_TRUE(f[3] == untestable && f[6] == untestable && f[7] == untestable) << line;
  }
  for (const std::string& line : report_lines(read_file(dir / "single_locus_fig.out"))) {
    const std::vector<std::string> f = tokens(line);
    if (f.size() != 7 || !is_value(f[3])) continue;
    for (std::size_t k = 3; k < 6; ++k) EXPECT_TRUE(f[k] == "0.000E+00" || f[k] == "0.435E-03") << line;
  }
}

// The two exact cases: trait 1 constant within the levels of the class factor
// (near 0, and far from it: 1E6 + 1E-5 v), trait 2 the covariate itself. Both
// are adjusted to 0 with one warning line each, and no test of them shows any
// effect.
TEST(RoundingNoiseTest, ExactlyExplainedTraitsGiveNoEffectAndOneWarningEach) {
  for (const Example& ex : kExamplesRun) {
    for (const bool far : {false, true}) {
      SCOPED_TRACE(std::string(ex.program) + (far ? ", far from 0" : ", near 0"));
      TempDir dir;
      copy_dir(kExamples / ex.dir, dir.path());
      const std::size_t fac = ex.traitcol[0] - 2, cov = ex.traitcol[0] - 1;  // fac1, cov1 before the traits
      const double herd_value[] = {0.1, 0.37, 2.9, 11.5};
      auto value = [&](double v) { return far ? 1.0e6 + 1.0e-5 * v : v; };
      rewrite_traits(dir.path(), {ex.traitcol[0]}, -999.0, [&](const std::vector<std::string>& row, double) {
        return g17(value(herd_value[static_cast<std::size_t>(std::stod(row[fac - 1])) - 1]));
      });
      rewrite_traits(dir.path(), {ex.traitcol[1]}, -999.0,
                     [&](const std::vector<std::string>& row, double) { return row[cov - 1]; });
      const auto result = run_in(dir.path(), program_path(ex.program));
      ASSERT_EQ(result.status, 0) << result.err;
      const std::string tail = " is explained exactly by the fixed effects: its residuals are rounding noise; the "
                               "scans take it as 0 in every record with a value\n";
      const std::string p = ex.program;
      EXPECT_EQ(result.err, p + ": warning: trait 1 (trait1, phenotype column " + std::to_string(ex.traitcol[0]) +
                                ")" + tail + p + ": warning: trait 2 (trait2, phenotype column " +
                                std::to_string(ex.traitcol[1]) + ")" + tail);
      expect_no_effect_anywhere(dir.path());
    }
  }
}

// 90 records, every one its own family, SNPs s1, s2 (every two-locus cell
// filled, 10 records each) and s3 in one file: trait1 = 10 + 0.3 x the code of
// s1 exactly; trait2 = trait1 plus a spread of about 0.01; trait3 = 10 plus 0.5
// in the cell "12_12" of (s1, s2) alone (the cells explain it, the additive
// model does not); trait4 = 5.3 throughout. No class factor or covariate.
void write_exact_fit_data(const fs::path& dir, bool families) {
  std::string pheno = families ? "id sex sire dam trait1 trait2 trait3 trait4\n" : "id sex trait1 trait2 trait3 trait4\n";
  std::string geno = "id s1 s2 s3\n";
  for (int i = 0; i < 90; ++i) {
    const int g1 = i % 3, g2 = (i / 3) % 3, g3 = (i * 7 / 5) % 3;
    const char* t1 = g1 == 0 ? "10.0" : g1 == 1 ? "10.3" : "10.6";
    char t2[32];
    std::snprintf(t2, sizeof t2, "%.6f", std::stod(t1) + 0.014 * std::sin(1.7 * i + 0.3));
    const std::string id = std::to_string(i + 1);
    pheno += id + " 1 " + (families ? "0 " + std::to_string(1000 + i) + " " : "") + t1 + " " + t2 + " " +
             (g1 == 1 && g2 == 1 ? "10.5" : "10.0") + " 5.3\n";
    geno += id + " " + std::to_string(g1) + " " + std::to_string(g2) + " " + std::to_string(g3) + "\n";
  }
  write_file(dir / "pheno.dat", pheno);
  write_file(dir / "chr01.dat", geno);
  write_file(dir / "parameter.dat",
             std::string("1 dopair\n4 ntrait\n") + (families ? "5 6 7 8" : "3 4 5 6") + " traitcol\n" +
                 (families ? "1 3 4 2 0 1" : "2 0 1") +
                 " record 4\n-999 misscode\n90 nind\n0 nfactor\n\n0 ncovar\n\n1 nfile\n0 xchrom\n1 genofmt\n"
                 "2 snpcol\n3 chr01.dat\npheno.dat\n24 ntop1\n48 ntop2\n");
}

// A trait that a SNP explains exactly has P_m 0 (figure value "Infinity") and
// is kept like any result, next to the same trait with a little noise (P_m
// about 1E-121); a pair whose cells explain a trait that its additive model
// does not has P_I 0 and its DD contrast t "Infinity", p 0; a trait constant
// over the tested individuals shows p 1 and t 0 in every row. (ntop1 24 is
// twice the results: zandik2 keeps every single-locus result.)
TEST(RoundingNoiseTest, ExactFitOfASnpOrAPairGivesPZero) {
  for (const char* program : {"zandik1", "zandik3", "zandik2"}) {
    SCOPED_TRACE(program);
    const std::string p = program;
    TempDir dir;
    write_exact_fit_data(dir.path(), p != "zandik1");
    const auto result = run_in(dir.path(), program_path(program));
    ASSERT_EQ(result.status, 0) << result.err;
    // The constant trait is explained by the intercept of the family scans.
    EXPECT_EQ(result.err, p == "zandik1" ? ""
                                         : p + ": warning: trait 4 (trait4, phenotype column 8) is explained exactly "
                                                "by the fixed effects: its residuals are rounding noise; the scans "
                                                "take it as 0 in every record with a value\n");
    // Single locus: Chr, Locus, Trait, P_m, Test, Effect, t-value, P_value, ...
    bool exact_a = false, noisy = false;
    for (const std::string& line : report_lines(read_file(dir.file("single_locus_sig.out")))) {
      const std::vector<std::string> f = tokens(line);
      if (f.size() < 8 || !is_value(f[3])) continue;
      if (f[2] == "trait4") {  // only zandik2's table of every result holds them
        EXPECT_EQ(p, "zandik2") << line;
        EXPECT_EQ(f[3], "0.100E+01") << line;
        EXPECT_EQ(f[6], "0.000E+00") << line;
        EXPECT_EQ(f[7], "0.100E+01") << line;
      }
      if (f[1] == "s1" && f[2] == "trait1") {
        EXPECT_EQ(f[3], "0.000E+00") << line;
        if (f[4] == "a") exact_a = f[6] == "Infinity" && f[7] == "0.000E+00";
      }
      // P_m about 1E-121: written without the E.
      if (f[1] == "s1" && f[2] == "trait2" && f[4] == "a") noisy = f[3].find('E') == std::string::npos && f[3] != "0.000";
    }
    EXPECT_TRUE(exact_a);
    EXPECT_TRUE(noisy);
    bool figure = false;
    for (const std::string& line : report_lines(read_file(dir.file("single_locus_fig.out")))) {
      const std::vector<std::string> f = tokens(line);
      if (f.size() == 7 && f[0] == "trait1" && f[2] == "s1") figure = f[3] == "Infinity";
      if (f.size() == 7 && f[0] == "trait4") {
        for (std::size_t k = 3; k < 6; ++k) EXPECT_EQ(f[k], "0.000E+00") << line;
      }
    }
    EXPECT_TRUE(figure);
    // Pairs: Chr1, Locus1, Chr2, Locus2, Trait, P_I, Test, Effect, t-value, P_value, ...
    bool interaction = false;
    for (const std::string& line : report_lines(read_file(dir.file("pairwise_sig.out")))) {
      const std::vector<std::string> f = tokens(line);
      if (f.size() < 10 || !is_value(f[5])) continue;
      if (f[1] == "s1" && f[3] == "s2" && f[4] == "trait3") {
        EXPECT_EQ(f[5], "0.000E+00") << line;
        if (f[6] == "DD") interaction = f[8] == "Infinity" && f[9] == "0.000E+00";
      }
      if (f[4] == "trait4") {
        EXPECT_EQ(f[5], "0.100E+01") << line;
        EXPECT_EQ(f[8], "0.000E+00") << line;
        EXPECT_EQ(f[9], "0.100E+01") << line;
      }
    }
    EXPECT_TRUE(interaction);
  }
}

// The same data for zandik1 as a fixture (tests/fixtures/exact_fit, which the
// exact oracle checks too): the whole reports, the processor time aside.
TEST(RoundingNoiseTest, ExactFitFixtureGivesItsReports) {
  TempDir dir;
  zandik_e2e::copy_fixture("exact_fit", dir.path());
  const auto result = run_in(dir.path(), program_path("zandik1"));
  ASSERT_EQ(result.status, 0) << result.err;
  for (const char* name : zandik_e2e::kScanReports) {
    SCOPED_TRACE(name);
    const std::string stem = fs::path(name).stem().string();
    const std::vector<std::string> got = report_lines(read_file(dir.file(name)));
    const std::vector<std::string> want = report_lines(read_file(zandik_e2e::fixture_file("exact_fit", stem + ".expected")));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 0; r < got.size(); ++r) {
      if (got[r].rfind(" CPU TIME:", 0) == 0 && want[r].rfind(" CPU TIME:", 0) == 0) continue;
      EXPECT_EQ(got[r], want[r]) << "line " << r + 1;
    }
  }
}

}  // namespace
