// Reading genotype-code rows through the free-form reader: millions of integer
// tokens, the load of the genotype input of a scan.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "io/input_file.hpp"

namespace {

// Times whole-file reads: a seeded temporary file is written once, then reopened through InputFile
// on each timed iteration and every token is summed. One input holds rows of single-digit codes
// behind a row number, the other records of three real numbers. The loops must request exactly as
// many tokens per record as the writer produced, since the reported item counts assume that
// number.
constexpr int kRows = 2000;
constexpr int kCodes = 2500;

// A genotype-code file of kRows rows of one leading field and kCodes codes,
// written once per process.
const std::string& genotype_file() {
  // The lambda runs on the first call only, which comes before the timed loop, so generating the
  // file is not measured. Its stream closes when the lambda returns, so the rows are flushed
  // before a caller gets the path.
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("zandik-bench-" + std::to_string(::getpid()) + ".dat")).string();
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> code(0, 2);
    std::ofstream out(p, std::ios::binary);
    for (int r = 1; r <= kRows; ++r) {
      out << r;
      for (int j = 0; j < kCodes; ++j) out << ' ' << code(random);
      out << "\r\n";
    }
    std::atexit([] { std::filesystem::remove(genotype_file()); });
    return p;
  }();
  return path;
}

void BM_ReadGenotypeCodeRows(benchmark::State& state) {
  const std::string& path = genotype_file();
  for (auto _ : state) {
    zandik::io::InputFile file(1, path);
    std::int64_t sum = 0;
    for (int r = 0; r < kRows; ++r) {
      file.begin_record();
      std::int32_t value = 0;
      // The bound is inclusive because the row number precedes the codes: 2,501 reads per row,
      // 5,002,000 per iteration.
      for (int j = 0; j <= kCodes; ++j) {
        file.read_int(value);
        sum += value;
      }
      file.end_record();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kRows * (kCodes + 1));
}
BENCHMARK(BM_ReadGenotypeCodeRows)->Unit(benchmark::kMillisecond);

void BM_ReadDoubles(benchmark::State& state) {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() /
                           ("zandik-bench-real-" + std::to_string(::getpid()) + ".dat")).string();
    std::mt19937 random(7);
    std::normal_distribution<double> value(100.0, 15.0);
    std::FILE* out = std::fopen(p.c_str(), "wb");
    // A value of 100 would be written as 100, 100 and 1.000E+02, so the reader meets both plain
    // and exponent notation.
    for (int i = 0; i < 200000; ++i) std::fprintf(out, "%.10g %.6g %.3E\n", value(random), value(random), value(random));
    std::fclose(out);
    std::atexit([] { std::filesystem::remove(path); });
    return p;
  }();
  for (auto _ : state) {
    zandik::io::InputFile file(4, path);
    double sum = 0.0;
    for (int i = 0; i < 200000; ++i) {
      file.begin_record();
      double v = 0.0;
      for (int j = 0; j < 3; ++j) {
        file.read_double(v);
        sum += v;
      }
      file.end_record();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 600000);
}
BENCHMARK(BM_ReadDoubles)->Unit(benchmark::kMillisecond);

}  // namespace
