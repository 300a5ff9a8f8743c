// The genotype reader on genotype-code files of one leading field and 2% of the
// codes missing (as 5), on one thread and on every core: bytes of the blank-
// separated file per second, so that the forms of one shape compare directly.
// Forms: codes between blanks, the same file with commas for the blanks, and
// the codes written as reals ("1.0"), every row over two lines (rows that the
// threads cannot take, all read in file order) and one row in eight so. Shapes: 3,000 rows of 10,000 codes (0,
// wide), 100,000 rows of 10 codes (1, narrow) and 20,000 rows of 200 (2). BM_ReadRowsInTurn reads the same files
// one record after another with the free-form reader's items, for comparison.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "io/files.hpp"
#include "io/input_file.hpp"
#include "scan/genotype_input.hpp"

namespace {

enum Form { kBlanks = 0, kCommas = 1, kReals = 2, kTwoLines = 3, kSomeTwoLines = 4 };
const char* const kFormNames[] = {"blanks", "commas", "reals", "two lines", "one in 8 on two lines"};

struct Shape {
  int rows;
  int codes;
};
const Shape kShapes[] = {{3000, 10000}, {100000, 10}, {20000, 200}};

std::string file_path(int shape, int form) {
  return (std::filesystem::temp_directory_path() / ("zandik-bench-codes-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(shape) + kFormNames[form] + ".dat"))
      .string();
}

// The file of a shape and form, written once per process; every form of a
// shape holds the same codes.
const std::string& code_file(int shape, int form) {
  static std::map<std::pair<int, int>, std::string> paths;
  auto [at, made] = paths.try_emplace({shape, form});
  if (!made) return at->second;
  at->second = file_path(shape, form);
  const Shape s = kShapes[shape];
  std::mt19937 random(99);
  std::uniform_int_distribution<int> code(0, 2), percent(0, 99);
  const char sep = form == kCommas ? ',' : ' ';
  std::ofstream out(at->second, std::ios::binary);
  out << "id";
  for (int j = 1; j <= s.codes; ++j) out << " snp" << j;
  out << "\n";
  for (int r = 1; r <= s.rows; ++r) {
    out << r;
    for (int j = 0; j < s.codes; ++j) {
      const bool split = j == s.codes / 2 && (form == kTwoLines || (form == kSomeTwoLines && r % 8 == 0));
      out << (split ? '\n' : sep) << (percent(random) < 2 ? 5 : code(random))
          << (form == kReals ? ".0" : "");
    }
    out << "\n";
  }
  static const bool cleanup = [] {
    std::atexit([] {
      for (const auto& [key, path] : paths) std::filesystem::remove(path);
    });
    return true;
  }();
  (void)cleanup;
  return at->second;
}

// Arguments: shape, form, threads (0 = every core).
void BM_ReadGenotypeFile(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const int form = static_cast<int>(state.range(1));
  const Shape s = kShapes[shape];
  const std::string& path = code_file(shape, form);
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(code_file(shape, kBlanks)));
  const zandik::scan::GenotypeLayout layout{1, 2, 0};
  zandik::scan::GenotypeStorage storage =
      zandik::scan::allocate_genotype_storage(s.rows, s.codes, s.codes, std::numeric_limits<std::uint64_t>::max());
  for (auto _ : state) {
    zandik::io::InputFile file(zandik::io::kUnitGenotypeFile, path);
    zandik::scan::read_genotype_file(file, 1, s.codes, layout, storage, {}, static_cast<int>(state.range(2)));
    benchmark::DoNotOptimize(storage.genotypes.column(s.codes)[s.rows - 1]);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetLabel(kFormNames[form]);
}
BENCHMARK(BM_ReadGenotypeFile)
    ->ArgsProduct({{0, 1, 2}, {kBlanks, kCommas, kReals, kTwoLines, kSomeTwoLines}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Arguments: shape, form.
void BM_ReadRowsInTurn(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const int form = static_cast<int>(state.range(1));
  const Shape s = kShapes[shape];
  const std::string& path = code_file(shape, form);
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(code_file(shape, kBlanks)));
  std::vector<std::int32_t> values(static_cast<std::size_t>(s.codes) + 1);
  for (auto _ : state) {
    zandik::io::InputFile file(zandik::io::kUnitGenotypeFile, path);
    file.begin_record();
    file.end_record();
    std::int64_t sum = 0;
    for (int r = 0; r < s.rows; ++r) {
      file.begin_record();
      file.read_int_items(values.data(), values.size());
      file.end_record();
      sum += values.back();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetLabel(kFormNames[form]);
}
BENCHMARK(BM_ReadRowsInTurn)->ArgsProduct({{0, 1, 2}, {kBlanks, kCommas, kReals, kTwoLines, kSomeTwoLines}})->Unit(benchmark::kMillisecond);

}  // namespace
