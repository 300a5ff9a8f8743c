/*
 * Writes a finished SimData out as text: the settings, the phenotypes, the genotypes of each file
 * and an account of what was planted. write_files makes the directory and hands one open stream
 * after another to the public writers, which take the data by const reference and so leave it
 * unchanged. Data rows are built in a string and sent out with the ending that line_end picks. The
 * matrices are stored column by column, individuals running fastest, while the files go row by
 * row. The column numbers in the settings must agree with the column order of the phenotype rows.
 */
#include "simulate/simfiles.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace zandik::sim {

namespace {

// The streams are opened in binary mode by write_files, so this string alone decides the bytes at
// a line's end, whatever the platform.
const char* line_end(const SimData& d) { return d.options.crlf ? "\r\n" : "\n"; }

// Pads on the left. A text as long as the width or longer comes back whole, so it is not cut but
// may push the later columns to the right.
std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// One settings record: its values, then a note in the same line after them.
void record(std::ostream& out, const SimData& d, const std::string& values, const char* note) {
  // Counted from 0: a short value list is filled with blanks up to 20 characters and the note
  // follows.
  constexpr std::size_t kNoteColumn = 20;
  std::string line = values;
  // At least two blanks part the values from the note. A list of 3 characters gets 17 blanks, one
  // of 18 gets 2, and one of 19 also gets 2, its note then starting at 21.
  line.append(line.size() + 2 > kNoteColumn ? 2 : kNoteColumn - line.size(), ' ');
  out << line << note << line_end(d);
}

// The pointer to member lets the trait, factor and covariate columns share one loop. The column
// functions count from 1. With n = 0 the text is empty, and the record is then blanks and the
// note.
std::string int_list(int n, int (SimData::*column)(int) const, const SimData& d) {
  std::string text;
  for (int j = 1; j <= n; ++j) {
    if (j > 1) text += ' ';
    text += std::to_string((d.*column)(j));
  }
  return text;
}

std::string numbered(const char* stem, int j) { return stem + std::to_string(j); }

// Free-form fields are separated by one blank.
void add_field(std::string& line, const std::string& field) {
  // An empty line stands for the first field, so a buffer that is used again must be cleared
  // before each row or the rows run together.
  if (!line.empty()) line += ' ';
  line += field;
}

// Leading field m (1-based) of row i (0-based): the individual number, then 0.
int leading_value(int m, std::size_t i) { return m == 1 ? static_cast<int>(i) + 1 : 0; }

// The code is the number of 2 alleles, and whatever is not 0, 1 or 2 becomes the missing pair.
// Each text is four characters with its trailing blank, so the pairs can be appended without a
// separator and stay in fixed columns.
const char* allele_pair(std::int32_t code) {
  switch (code) {
    case 0: return "1/1 ";
    case 1: return "1/2 ";
    case 2: return "2/2 ";
    default: return "0/0 ";
  }
}

// Takes a SNP number that runs across the files, from 1, and names the place both ways.
std::string snp_place(const SimData& d, int isnp) {
  const int file = d.file_of(isnp);
  const std::string name = datafile_name(file);
  // With files of 50 and 30 SNPs, SNP 53 lies in file 2, whose first SNP is 51, so it is SNP 53 -
  // 51 + 1 = 3 there. The label is cut from the name: characters 3 and 4, from 0, of "chr02.dat"
  // are "02".
  return "SNP " + std::to_string(isnp) + " " + d.snpname[static_cast<std::size_t>(isnp - 1)] +
         " (" + name + " SNP " + std::to_string(isnp - d.first_snp_of(file) + 1) + ", label " +
         name.substr(3, 2) + ", allele-2 frequency " +
         format_decimal(d.freq[static_cast<std::size_t>(isnp - 1)]) + ")";
}

// Observed genotype counts: of one SNP (3 classes) or of a pair (9 cells,
// "11_11" .. "22_22"), individuals with a missing code left out.
std::string class_counts(const SimData& d, int snp1, int snp2) {
  const std::size_t n = static_cast<std::size_t>(d.options.nind);
  // The codes of one SNP lie together, nind of them, so g1 points at the first individual of snp1
  // and g1[i] is individual i.
  const std::int32_t* g1 = d.snp.data() + static_cast<std::size_t>(snp1 - 1) * n;
  // A snp2 of 0 or less asks for the counts of snp1 alone; the null pointer carries that choice
  // through the rest of the function.
  const std::int32_t* g2 = snp2 > 0 ? d.snp.data() + static_cast<std::size_t>(snp2 - 1) * n : nullptr;
  std::array<long long, 9> count{};
  for (std::size_t i = 0; i < n; ++i) {
    // This test must come before the count: a missing code of 5 would otherwise give an index
    // outside the cells. For a pair, one missing code is enough to leave the individual out.
    if (g1[i] > 2 || (g2 != nullptr && g2[i] > 2)) continue;
    // Codes 1 and 2 give cell 3 x 1 + 2 = 5, which kPair names "12_22". The order of the names
    // must follow this formula.
    ++count[static_cast<std::size_t>(g2 != nullptr ? 3 * g1[i] + g2[i] : g1[i])];
  }
  static const char* const kSingle[3] = {"11", "12", "22"};
  static const char* const kPair[9] = {"11_11", "11_12", "11_22", "12_11", "12_12",
                                       "12_22", "22_11", "22_12", "22_22"};
  std::string text = "observed counts";
  for (std::size_t k = 0; k < (g2 != nullptr ? 9u : 3u); ++k) {
    text += std::string(" ") + (g2 != nullptr ? kPair[k] : kSingle[k]) + ":" + std::to_string(count[k]);
  }
  return text;
}

void write_truth_files(std::ostream& out, const SimData& d, const char* nl) {
  const SimOptions& o = d.options;
  out << "files: " << kSettingsFile << ", " << kPhenotypeFile;
  for (int k = 1; k <= o.nfile(); ++k) {
    const int first = d.first_snp_of(k);
    out << ", " << datafile_name(k) << " (SNPs " << first << " to "
        << first + o.nsnpfile[static_cast<std::size_t>(k - 1)] - 1 << ")";
  }
  out << nl;
  long long nmiss = 0;
  // Missing is any code above 2, the same rule as in class_counts, so the total here and the
  // counts of the planted SNPs agree.
  for (std::int32_t g : d.snp) nmiss += g > 2 ? 1 : 0;
  out << "genotypes: " << (o.genofmt == 2 ? "allele pairs" : "genotype codes") << ", snpcol "
      << o.snpcol << " (leading field 1 = individual number, further leading fields 0); "
      << nmiss << " of " << d.snp.size() << " missing, written as "
      << (o.genofmt == 2 ? "0/0" : "5") << nl;
  // xchrom is a file number from 1, hence the name can be made from it directly; lower values mean
  // that no file is the sex chromosome.
  if (o.xchrom >= 1) {
    out << "sex chromosome: " << datafile_name(o.xchrom) << "; individuals of sex other than "
        << o.sexcode << " are hemizygous (written as homozygotes); the scan tests its SNPs in sex "
        << o.sexcode << " only" << nl;
  } else {
    out << "sex chromosome: none" << nl;
  }
}

// The mean and the variance (divisor the count) of trait t's family effects.
std::string draw_summary(const SimData& d, int t) {
  // The number of families is the divisor below, so there must be at least one. The caller asks
  // for this summary just when the options have families.
  const std::size_t nfam = static_cast<std::size_t>(d.nfamily);
  // The effects of trait 1 for all families come first, then those of trait 2. With 120 families,
  // trait 2 starts at index 120.
  const double* e = d.family_effect.data() + static_cast<std::size_t>(t - 1) * nfam;
  double sum = 0.0;
  for (std::size_t b = 0; b < nfam; ++b) sum += e[b];
  const double mean = sum / static_cast<double>(nfam);
  double squares = 0.0;
  for (std::size_t b = 0; b < nfam; ++b) squares += (e[b] - mean) * (e[b] - mean);
  return std::to_string(nfam) + " draws, mean " + format_decimal(mean) + ", variance " +
         format_decimal(squares / static_cast<double>(nfam));
}

void write_truth_families(std::ostream& out, const SimData& d, const char* nl) {
  const SimOptions& o = d.options;
  if (!o.families()) return;
  out << "families: sire (column " << d.sirecol() << ") is the first family key, dam (column "
      << d.damcol() << ") the second; sires are numbered from " << o.nind + 1 << ", dams from "
      << 2LL * o.nind + 1 << "; the records are written in a shuffled order, not in key order;"
      << " genotypes are drawn without regard to the families" << nl;
  out << "  unknown sire: " << d.nunknown << " records with sire 0 and a dam of their own, each a"
      << " family of its own" << nl;
  // lay_out_families adds one to nfamily for each record of unknown sire, so taking nunknown away
  // leaves the families of known sire.
  out << "  known sire: " << d.nfamily - d.nunknown << " families of " << o.family_min << " to "
      << o.family_max << " records (the last takes the records left), " << d.nmerged
      << " of them two sire groups with adjacent sire numbers that share a dam (the last dam of"
      << " the first group is the first dam of the second); " << d.nsiregroup << " sires" << nl;
  out << "  under the family rule (records sorted by sire, then dam): " << d.nfamily
      << " families, the largest of " << d.maxfamily << " records" << nl;
}

void write_truth_model(std::ostream& out, const SimData& d, const char* nl) {
  const SimOptions& o = d.options;
  if (o.families()) {
    out << "model: trait = mean + class effects + slope x covariate + planted effects"
        << " + family effect + N(0, sd^2); mean " << format_shortest(o.mean) << ", sd "
        << format_shortest(o.residual_sd) << "; family effect N(0, family sd^2), one draw per"
        << " family and trait, family sd " << format_shortest(o.family_sd) << nl;
  } else {
    out << "model: trait = mean + class effects + slope x covariate + planted effects"
        << " + N(0, sd^2); mean " << format_shortest(o.mean) << ", sd "
        << format_shortest(o.residual_sd) << nl;
  }
  const std::size_t nlevel = static_cast<std::size_t>(o.nlevel);
  for (int t = 1; t <= o.ntrait; ++t) {
    out << nl << numbered("trait", t) << " (column " << d.traitcol(t) << "): "
        << d.nmiss_trait[static_cast<std::size_t>(t - 1)] << " of " << o.nind
        << " values missing, written as " << o.misscode << nl;
    for (int f = 1; f <= o.nfactor; ++f) {
      out << "  " << numbered("fac", f) << " (column " << d.factorcol(f) << ") level effects:";
      // Trait is the slowest index, then factor, then level. With 2 factors of 4 levels, trait 2
      // and factor 1 start at (1 x 2 + 0) x 4 = 8. The cast comes first so that the whole index is
      // worked out in std::size_t.
      const double* e = d.level_effect.data() +
                        (static_cast<std::size_t>(t - 1) * o.nfactor + (f - 1)) * nlevel;
      for (std::size_t l = 0; l < nlevel; ++l) out << " " << l + 1 << ":" << format_decimal(e[l]);
      out << nl;
    }
    for (int m = 1; m <= o.ncovar; ++m) {
      // The slopes are stored trait by trait: with 3 covariates, trait 2 and covariate 1 is at 1 x
      // 3 + 0 = 3.
      out << "  " << numbered("cov", m) << " (column " << d.covarcol(m) << ") slope: "
          << format_decimal(d.slope[static_cast<std::size_t>(t - 1) * o.ncovar + (m - 1)]) << nl;
    }
    if (o.families()) out << "  family effects: " << draw_summary(d, t) << nl;
  }
}

void write_truth_effects(std::ostream& out, const SimData& d, const char* nl) {
  out << nl << "planted effects (x = genotype code - 1, h = 1 for the heterozygote; on the true"
      << " genotypes, before some are written as missing):" << nl;
  if (d.options.effects.empty()) out << "  none" << nl;
  for (const PlantedEffect& e : d.options.effects) {
    out << "  " << numbered("trait", e.trait) << " " << effect_kind_name(e.kind) << " size "
        << format_shortest(e.size) << ": " << snp_place(d, e.snp1);
    if (is_epistasis(e.kind)) out << " x " << snp_place(d, e.snp2);
    // class_counts goes by the sign of snp2 and not by the kind, so an effect on one SNP must
    // carry a snp2 that is not positive. The counts come from the stored codes, missing ones
    // included, and can add up to fewer than nind.
    out << nl << "    " << class_counts(d, e.snp1, e.snp2) << nl;
  }
}

}  // namespace

// File 7 gives "chr07.dat" and file 12 "chr12.dat". snp_place cuts the label out by position, so a
// change to the stem or the padding must be made there too.
std::string datafile_name(int file) {
  std::string label = std::to_string(file);
  if (label.size() < 2) label.insert(0, 1, '0');
  return "chr" + label + ".dat";
}

// A record is known by its place, not by its note, so the order of these calls is the format. Each
// count stands before the list it measures: ntrait before traitcol, nfile before the lines of the
// data files.
void write_settings(std::ostream& out, const SimData& d) {
  const SimOptions& o = d.options;
  record(out, d, std::to_string(o.dopair), "dopair");
  record(out, d, std::to_string(o.ntrait), "ntrait");
  record(out, d, int_list(o.ntrait, &SimData::traitcol, d), "traitcol");
  if (o.families()) {
    // The family scans' record 4: pedcol(1) (the id column, read and not
    // used), the columns of the first and second family keys, then as before.
    record(out, d, "1 " + std::to_string(d.sirecol()) + " " + std::to_string(d.damcol()) + " " +
                       std::to_string(d.sexcol()) + " 0 " + std::to_string(o.sexcode),
           "pedcol(1..3) sexcol ignored sexcode");
  } else {
    record(out, d, std::to_string(d.sexcol()) + " 0 " + std::to_string(o.sexcode),
           "sexcol ignored sexcode");
  }
  record(out, d, std::to_string(o.misscode), "misscode");
  record(out, d, std::to_string(o.nind), "nind");
  record(out, d, std::to_string(o.nfactor), "nfactor");
  record(out, d, int_list(o.nfactor, &SimData::factorcol, d), "factorcol");
  record(out, d, std::to_string(o.ncovar), "ncovar");
  record(out, d, int_list(o.ncovar, &SimData::covarcol, d), "covarcol");
  record(out, d, std::to_string(o.nfile()), "nfile");
  record(out, d, std::to_string(o.xchrom), "xchrom");
  record(out, d, std::to_string(o.genofmt), "genofmt");
  record(out, d, std::to_string(o.snpcol), "snpcol");
  for (int k = 1; k <= o.nfile(); ++k) {
    record(out, d, std::to_string(o.nsnpfile[static_cast<std::size_t>(k - 1)]) + " " +
                       datafile_name(k), "nsnpfile datafile");
  }
  record(out, d, kPhenotypeFile, "phenofile");
  record(out, d, std::to_string(o.ntop1), "ntop1");
  record(out, d, std::to_string(o.ntop2), "ntop2");
}

void write_phenotypes(std::ostream& out, const SimData& d) {
  const SimOptions& o = d.options;
  const char* nl = line_end(d);
  // The header and the rows below must name and write the columns in one order, and that order
  // must match what sexcol, sirecol, damcol, factorcol, covarcol and traitcol return for the
  // settings.
  out << (o.families() ? "id sex sire dam" : "id sex");
  for (int f = 1; f <= o.nfactor; ++f) out << " " << numbered("fac", f);
  for (int m = 1; m <= o.ncovar; ++m) out << " " << numbered("cov", m);
  for (int t = 1; t <= o.ntrait; ++t) out << " " << numbered("trait", t);
  out << nl;
  const std::size_t n = static_cast<std::size_t>(o.nind);
  const double missing = static_cast<double>(o.misscode);
  std::string row;
  for (std::size_t i = 0; i < n; ++i) {
    row.clear();
    add_field(row, std::to_string(i + 1));
    add_field(row, std::to_string(d.sex[i]));
    if (o.families()) {
      add_field(row, std::to_string(d.sire[i]));
      add_field(row, std::to_string(d.dam[i]));
    }
    for (std::size_t f = 0; f < static_cast<std::size_t>(o.nfactor); ++f) {
      // Individual i of column f is at i + n x f: with 500 individuals, the first one's second
      // factor is at index 500. Covariates and traits are stored the same way.
      add_field(row, std::to_string(d.factor[i + n * f]));
    }
    for (std::size_t m = 0; m < static_cast<std::size_t>(o.ncovar); ++m) {
      add_field(row, format_decimal(d.covar[i + n * m]));
    }
    for (std::size_t t = 0; t < static_cast<std::size_t>(o.ntrait); ++t) {
      const double y = d.trait[i + n * t];
      // A missing trait is held as the code itself, so an exact comparison finds it. It is written
      // as an integer, which gives the same text as the misscode record of the settings.
      add_field(row, y == missing ? std::to_string(o.misscode) : format_decimal(y));
    }
    out << row << nl;
  }
}

void write_genotypes(std::ostream& out, const SimData& d, int file) {
  const SimOptions& o = d.options;
  const char* nl = line_end(d);
  const std::size_t n = static_cast<std::size_t>(o.nind);
  // Turned to count from 0, as the number of SNPs in the files before this one; it offsets both
  // the names and the codes.
  const std::size_t first = static_cast<std::size_t>(d.first_snp_of(file) - 1);
  const std::size_t count = static_cast<std::size_t>(o.nsnpfile[static_cast<std::size_t>(file - 1)]);
  // snpcol is the field of the first SNP: 2 leaves one leading field, the individual number, and 1
  // leaves none.
  const int nlead = o.snpcol - 1;

  std::string line;
  // The header is separated by blanks in both formats; just the rows of allele pairs have fixed
  // columns.
  for (int m = 1; m <= nlead; ++m) add_field(line, m == 1 ? std::string("id") : numbered("col", m));
  for (std::size_t j = 0; j < count; ++j) add_field(line, d.snpname[first + j]);
  out << line << nl;

  for (std::size_t i = 0; i < n; ++i) {
    line.clear();
    // Allele pairs go by position: with one leading field of 9 characters, the third SNP starts 9
    // + 2 x 4 = 17 characters into the row. Using add_field here would shift the columns by its
    // blanks.
    if (o.genofmt == 2) {
      for (int m = 1; m <= nlead; ++m) line += right(std::to_string(leading_value(m, i)), 9);
      for (std::size_t j = 0; j < count; ++j) line += allele_pair(d.snp[i + n * (first + j)]);
    } else {
      for (int m = 1; m <= nlead; ++m) add_field(line, std::to_string(leading_value(m, i)));
      for (std::size_t j = 0; j < count; ++j) add_field(line, std::to_string(d.snp[i + n * (first + j)]));
    }
    out << line << nl;
  }
}

void write_truth(std::ostream& out, const SimData& d) {
  const char* nl = line_end(d);
  out << "Simulated data set made by zandik_simulate" << nl;
  out << "options: " << option_line(d.options) << nl;
  write_truth_files(out, d, nl);
  // Sex 2 is reported as the rest, nind less this count.
  long long nsex1 = 0;
  for (int s : d.sex) nsex1 += s == 1 ? 1 : 0;
  out << "individuals: " << d.options.nind << " (sex 1: " << nsex1
      << ", sex 2: " << d.options.nind - nsex1 << ")" << nl;
  write_truth_families(out, d, nl);
  write_truth_model(out, d, nl);
  write_truth_effects(out, d, nl);
}

// Defaults are written out too, so the line still describes the data set if a default changes. A
// new option that affects the data needs its place here as well.
std::string option_line(const SimOptions& o) {
  std::ostringstream s;
  s << "--seed " << o.seed << " --nind " << o.nind << " --nfile " << o.nfile() << " --nsnp-per-file ";
  for (std::size_t k = 0; k < o.nsnpfile.size(); ++k) s << (k > 0 ? "," : "") << o.nsnpfile[k];
  s << " --ntrait " << o.ntrait << " --nfactor " << o.nfactor << " --nlevel " << o.nlevel
    << " --ncovar " << o.ncovar << " --freq-min " << format_shortest(o.freq_min) << " --freq-max "
    << format_shortest(o.freq_max) << " --miss-geno " << format_shortest(o.miss_geno)
    << " --miss-trait " << format_shortest(o.miss_trait) << " --genofmt " << o.genofmt
    << " --snpcol " << o.snpcol << " --dopair " << o.dopair << " --ntop1 " << o.ntop1
    << " --ntop2 " << o.ntop2 << " --misscode " << o.misscode << " --xchrom " << o.xchrom
    << " --sexcode " << o.sexcode << " --mean " << format_shortest(o.mean) << " --sd "
    << format_shortest(o.residual_sd);
  // --family-size switches families on when the line is read back, so the whole group is left out
  // for a data set without them.
  if (o.families()) {
    s << " --family-size " << o.family_min << ":" << o.family_max << " --unknown-sire "
      << format_shortest(o.unknown_sire) << " --merged-families "
      << format_shortest(o.merged_families) << " --family-sd " << format_shortest(o.family_sd);
  }
  if (o.crlf) s << " --crlf";
  for (const PlantedEffect& e : o.effects) {
    if (is_epistasis(e.kind)) {
      s << " --epistasis " << effect_kind_name(e.kind) << ":" << e.snp1 << ":" << e.snp2;
    } else {
      // Additive and dominance effects name the file and the SNP within it.
      int file = 1, first = 1;
      // Undoes the shift of settle_effects. With counts 50 and 30, SNP 53 is not below 1 + 50, so
      // first becomes 51 and file 2, and the option reads 2:3. The test on file comes first and
      // stops the search at the last file.
      while (file < o.nfile() && e.snp1 >= first + o.nsnpfile[static_cast<std::size_t>(file - 1)]) {
        first += o.nsnpfile[static_cast<std::size_t>(file - 1)];
        ++file;
      }
      s << " --" << effect_kind_name(e.kind) << " " << file << ":" << e.snp1 - first + 1;
    }
    s << ":" << e.trait << ":" << format_shortest(e.size);
  }
  return s.str();
}

std::vector<std::string> write_files(const SimData& d, const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The form with an error code does not throw, so the failure can be reported as a SimError. A
  // directory that is there already is no error.
  fs::create_directories(dir, ec);
  if (ec) throw SimError("cannot make the output directory " + dir + ": " + ec.message());

  std::vector<std::string> written;
  const auto write_one = [&](const std::string& name, const auto& writer) {
    const fs::path path = fs::path(dir) / name;
    // Binary mode keeps the library from changing line ends, and a file of the same name is
    // emptied first.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw SimError("cannot open " + path.string() + " for writing");
    writer(out);
    // Closing flushes the buffer, so an error such as a full disk may show up just here. The
    // stream is therefore tested after the close.
    out.close();
    if (!out) throw SimError("cannot write " + path.string());
    // A name is added once its file is complete. When a later file fails, the exception leaves the
    // earlier ones on the disk.
    written.push_back(name);
  };
  write_one(kSettingsFile, [&](std::ostream& out) { write_settings(out, d); });
  write_one(kPhenotypeFile, [&](std::ostream& out) { write_phenotypes(out, d); });
  for (int k = 1; k <= d.options.nfile(); ++k) {
    write_one(datafile_name(k), [&](std::ostream& out) { write_genotypes(out, d, k); });
  }
  write_one(kTruthFile, [&](std::ostream& out) { write_truth(out, d); });
  return written;
}

}  // namespace zandik::sim
