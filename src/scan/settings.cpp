#include "scan/settings.hpp"

#include <cstdint>
#include <limits>

#include "io/files.hpp"
#include "io/run_error.hpp"
#include "scan/run_end.hpp"

namespace zandik::scan {
namespace {

std::string indexed(std::string_view name, std::int64_t index) {
  return std::string(name) + "(" + std::to_string(index) + ")";
}

// Item reads of a settings record that refuse an item left without a value (an
// empty value or a slash) by naming the setting.
int read_setting_int(io::InputFile& file, std::string_view setting_name) {
  std::int32_t value = 0;
  if (!file.read_int(value)) {
    io::refuse(std::string(setting_name) + " in " + io::kParameterFileName +
               " has no value (an empty value or a slash left it unset)");
  }
  return value;
}

std::string read_setting_text(io::InputFile& file, std::string_view setting_name) {
  std::string value;
  if (!file.read_text(value, kNameLength)) {
    io::refuse(std::string(setting_name) + " in " + io::kParameterFileName +
               " has no value (an empty value or a slash left it unset)");
  }
  return value;
}

// A record of one integer.
int read_single(io::InputFile& file, std::string_view setting_name) {
  file.begin_record();
  const int value = read_setting_int(file, setting_name);
  file.end_record();
  return value;
}

// A record of one count: a count below zero reads nothing, like 0; one above the
// table limit is refused before anything is sized from it.
int read_count(io::InputFile& file, std::string_view setting_name, std::string_view what) {
  const int count = read_single(file, setting_name);
  if (count > kMaxColumnTable) {
    refuse_setting(setting_name, count,
                 "at most " + std::to_string(kMaxColumnTable) + " " + std::string(what) + " are supported");
  }
  return count < 0 ? 0 : count;
}

// A record of count integers; a record of none still takes one line.
std::vector<int> read_list(io::InputFile& file, std::string_view setting_name, int count) {
  std::vector<int> values;
  file.begin_record();
  for (int i = 1; i <= count; ++i) values.push_back(read_setting_int(file, indexed(setting_name, i)));
  file.end_record();
  return values;
}

// Records 15 to 14 + nfile: nsnpfile(k) and datafile(k) per data file.
void read_data_file_records(io::InputFile& file, ScanSettings& s) {
  s.maxnsnpfile = 0;
  for (int k = 1; k <= s.nfile; ++k) {
    file.begin_record();
    const std::string count_name = indexed("nsnpfile", k);
    const int nsnpfile = read_setting_int(file, count_name);
    // A negative count would shift the numbers of every later SNP.
    if (nsnpfile < 0) refuse_setting(count_name, nsnpfile, "the number of SNPs of a data file cannot be negative");
    std::string datafile = read_setting_text(file, indexed("datafile", k));
    file.end_record();
    if (nsnpfile > s.maxnsnpfile) s.maxnsnpfile = nsnpfile;
    s.chrlabel.push_back(chromosome_label(datafile));
    s.nsnpfile.push_back(nsnpfile);
    s.datafile.push_back(std::move(datafile));
  }
}

Record4 read_record4(io::InputFile& file, Record4Layout layout) {
  Record4 r;
  file.begin_record();
  if (layout == Record4Layout::kFamilyKeys) {
    for (std::size_t k = 0; k < r.pedcol.size(); ++k) {
      r.pedcol[k] = read_setting_int(file, indexed("pedcol", static_cast<std::int64_t>(k) + 1));
    }
  }
  r.sexcol = read_setting_int(file, "sexcol");
  r.ignored4 = read_setting_int(file, "ignored4");
  r.sexcode = read_setting_int(file, "sexcode");
  file.end_record();
  return r;
}

// Tests a and d of every SNP and trait: below 2^39, exact in 64 bits.
std::int64_t single_locus_results(std::int64_t nsnp, int ntrait) { return 2 * nsnp * ntrait; }

// AA, AD, DA and DD of every pair of SNPs and every trait, 4 x nsnp (nsnp - 1) / 2
// x ntrait; a number beyond 64 bits (far beyond any table size) is held as the
// largest 64-bit value.
std::int64_t pairwise_results(std::int64_t nsnp, int ntrait) {
  if (nsnp < 2 || ntrait < 1) return 0;
  const std::int64_t ordered_pairs = nsnp * (nsnp - 1);  // nsnp < 2^31: below 2^62
  if (ordered_pairs > std::numeric_limits<std::int64_t>::max() / (2 * std::int64_t{ntrait})) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return 2 * ordered_pairs * ntrait;
}

void refuse_column(std::string_view setting_name, int column) {
  if (column < 1 || column > kMaxColumnTable) {
    refuse_setting(setting_name, column,
                 "a phenotype-file column must be 1 to " + std::to_string(kMaxColumnTable));
  }
}

void refuse_columns(std::string_view setting_name, const std::vector<int>& columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    refuse_column(indexed(setting_name, static_cast<std::int64_t>(i) + 1), columns[i]);
  }
}

}  // namespace

void refuse_setting(std::string_view setting_name, std::int64_t value, std::string_view why) {
  io::refuse(std::string(setting_name) + " is " + std::to_string(value) + " in " + io::kParameterFileName + "; " +
             std::string(why));
}

std::string chromosome_label(std::string_view datafile) {
  std::string label(kNameLength, ' ');
  if (datafile.size() > 3) label[0] = datafile[3];
  if (datafile.size() > 4) label[1] = datafile[4];
  return label;
}

ScanSettings read_settings(io::InputFile& file, Record4Layout layout) {
  ScanSettings s;
  s.dopair = read_single(file, "dopair");
  s.ntrait = read_count(file, "ntrait", "traits");
  s.traitcol = read_list(file, "traitcol", s.ntrait);
  s.record4 = read_record4(file, layout);
  s.misscode = read_single(file, "misscode");
  s.nind = read_single(file, "nind");
  s.nfactor = read_count(file, "nfactor", "class-effect columns");
  s.factorcol = read_list(file, "factorcol", s.nfactor);
  s.ncovar = read_count(file, "ncovar", "covariate columns");
  s.covarcol = read_list(file, "covarcol", s.ncovar);
  const int nfile = read_single(file, "nfile");
  s.nfile = nfile < 0 ? 0 : nfile;
  s.xchrom = read_single(file, "xchrom");
  s.genofmt = read_single(file, "genofmt");
  s.snpcol = read_single(file, "snpcol");
  read_data_file_records(file, s);
  file.begin_record();
  s.phenofile = read_setting_text(file, "phenofile");
  file.end_record();
  s.ntop1 = read_single(file, "ntop1");
  s.ntop2 = read_single(file, "ntop2");
  return s;
}

TableSizes cap_tables(const ScanSettings& s, Ntop1Cap rule) {
  std::int64_t nsnp = 0;
  for (const int n : s.nsnpfile) nsnp += n;
  if (nsnp > std::numeric_limits<std::int32_t>::max()) {
    io::refuse("the data files hold " + std::to_string(nsnp) + " SNPs in all (the sum of nsnpfile in " +
               io::kParameterFileName + "); at most " + std::to_string(std::numeric_limits<std::int32_t>::max()) +
               " are supported");
  }
  TableSizes sizes{static_cast<int>(nsnp), s.ntop1, s.ntop2, ListMode::kTopList};
  // A capped size is never above the size it replaces, so it fits in 32 bits.
  const std::int64_t single_results = single_locus_results(nsnp, s.ntrait);
  if (rule == Ntop1Cap::kKeepAllAtCount && s.ntop1 >= single_results) {
    sizes.ntop1 = static_cast<int>(single_results);
    sizes.mode = ListMode::kKeepAll;
  } else if (s.ntop1 > single_results) {
    sizes.ntop1 = static_cast<int>(single_results);
  }
  const std::int64_t pair_results = pairwise_results(nsnp, s.ntrait);
  if (s.ntop2 > pair_results) sizes.ntop2 = static_cast<int>(pair_results);
  return sizes;
}

void refuse_unsupported_settings(const ScanSettings& s, const TableSizes& sizes) {
  refuse_columns("traitcol", s.traitcol);
  refuse_column("sexcol", s.record4.sexcol);
  refuse_columns("factorcol", s.factorcol);
  refuse_columns("covarcol", s.covarcol);
  if (s.nind < 0) refuse_setting("nind", s.nind, "the number of individuals cannot be negative");
  if (sizes.ntop1 < 1 && sizes.nsnp >= 1 && s.ntrait >= 1) {
    refuse_setting("ntop1", sizes.ntop1, "the single-locus scan keeps at least 1 result");
  }
  if (sizes.ntop2 < 1 && s.dopair == 1 && sizes.nsnp >= 2 && s.ntrait >= 1) {
    refuse_setting("ntop2", sizes.ntop2, "the pairwise scan (dopair 1) keeps at least 1 result");
  }
}

SettingsInput read_settings_input(Record4Layout layout, Ntop1Cap rule) {
  SettingsInput in;
  io::InputFile parameter_file(io::kUnitParameterFile, io::kParameterFileName);
  in.cpu_start = cpu_seconds();
  in.settings = read_settings(parameter_file, layout);
  parameter_file.close();
  in.sizes = cap_tables(in.settings, rule);
  refuse_unsupported_settings(in.settings, in.sizes);
  return in;
}

}  // namespace zandik::scan
