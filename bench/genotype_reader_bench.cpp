// The genotype reader on a genotype-code file of 3,000 rows of one leading
// field and 10,000 codes (2% missing as 5), on one thread and on every core:
// bytes of the file per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "io/files.hpp"
#include "io/input_file.hpp"
#include "scan/genotype_input.hpp"

namespace {

// Writes a seeded file of genotype codes once, then times read_genotype_file as it fills one
// storage from a newly opened file on each iteration. The benchmark argument is passed on as the
// thread count, and throughput is the size of the file on disk, header line included, over elapsed
// time.
constexpr int kRows = 3000;
constexpr int kCodes = 10000;

const std::string& code_file() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("zandik-bench-codes-" + std::to_string(::getpid()) + ".dat")).string();
    std::mt19937 random(99);
    std::uniform_int_distribution<int> code(0, 2), percent(0, 99);
    std::ofstream out(p, std::ios::binary);
    out << "id";
    for (int j = 1; j <= kCodes; ++j) out << " snp" << j;
    out << "\n";
    for (int r = 1; r <= kRows; ++r) {
      out << r;
      // percent is uniform on 0 to 99, so the two values below 2 give the code 5 at a rate of 2%.
      for (int j = 0; j < kCodes; ++j) out << ' ' << (percent(random) < 2 ? 5 : code(random));
      out << "\n";
    }
    std::atexit([] { std::filesystem::remove(code_file()); });
    return p;
  }();
  return path;
}

// Argument: threads (0 = every core).
void BM_ReadGenotypeFile(benchmark::State& state) {
  const std::string& path = code_file();
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  const zandik::scan::GenotypeLayout layout{1, 2, 0};
  // Allocated once outside the loop, so the timing covers opening and reading but not this
  // allocation.
  zandik::scan::GenotypeStorage storage =
      zandik::scan::allocate_genotype_storage(kRows, kCodes, kCodes, std::numeric_limits<std::uint64_t>::max());
  for (auto _ : state) {
    zandik::io::InputFile file(zandik::io::kUnitGenotypeFile, path);
    zandik::scan::read_genotype_file(file, 1, kCodes, layout, storage, {}, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(storage.genotypes.column(kCodes)[kRows - 1]);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
// Wall time is needed because the CPU time of the calling thread would leave out work done on
// other threads and overstate the rate.
BENCHMARK(BM_ReadGenotypeFile)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
