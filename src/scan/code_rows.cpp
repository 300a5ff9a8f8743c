#include "scan/code_rows.hpp"

#include <algorithm>
#include <cstring>

#include "common/instruction_level.hpp"
#include "io/input_file.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zandik::scan {
namespace {

// Sixteen one-digit tokens, each followed by one blank, in the 32 bytes at p
// (the common form of a genotype row) as stored codes: a digit above 2 is
// stored as 3, as stored_code gives. False, and nothing written, for any
// other text.
bool sixteen_codes(const char* p, GenotypeCode* codes) {
#if defined(__SSE2__)
  if (instruction_level() >= InstructionLevel::kSse2) {  // else byte by byte, below
  const __m128i pattern = _mm_set1_epi16(0x2030);  // '0' then ' ' in each pair of bytes
  const __m128i limit = _mm_set1_epi16(0x0009);    // a digit at most 9, a blank exactly
  const __m128i a = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pattern);
  const __m128i b = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), pattern);
  // In range where min(x, limit) == x, byte for byte (unsigned).
  const __m128i ok = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(a, limit), a), _mm_cmpeq_epi8(_mm_min_epu8(b, limit), b));
  if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
  const __m128i three = _mm_set1_epi16(0x0003);
  // Each 16-bit lane holds its digit (at most 3 now) and a zero byte: packing keeps the digits.
  const __m128i packed = _mm_packus_epi16(_mm_min_epu8(a, three), _mm_min_epu8(b, three));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), packed);
  return true;
  }
#endif
  for (int k = 0; k < 16; ++k) {
    if (p[2 * k] < '0' || p[2 * k] > '9' || p[2 * k + 1] != ' ') return false;
  }
  for (int k = 0; k < 16; ++k) codes[k] = stored_code(p[2 * k] - '0');
  return true;
}

constexpr std::size_t kTile = 16;

// SNPs 0 .. 15 of the 16 rows row[0 .. 15] into tile, SNP by SNP:
// tile[16 * j + r] = row[r][j].
void transpose_tile(const GenotypeCode* const* row, GenotypeCode* tile) {
#if defined(__SSE2__)
  if (instruction_level() >= InstructionLevel::kSse2) {  // else byte by byte, below
  __m128i x[16];
  for (std::size_t r = 0; r < kTile; ++r) x[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[r]));
  // Four rounds of interleaving: bytes of row pairs, then 2-, 4- and 8-byte
  // groups. After them x[j] holds SNP j's 16 rows.
  __m128i y[16];
  for (std::size_t i = 0; i < 8; ++i) {
    y[i] = _mm_unpacklo_epi8(x[2 * i], x[2 * i + 1]);      // SNPs 0-7 of rows 2i, 2i+1
    y[i + 8] = _mm_unpackhi_epi8(x[2 * i], x[2 * i + 1]);  // SNPs 8-15
  }
  // y[h * 8 + i]: SNP half h, row pair i. Now 4 rows per 32-bit lane.
  for (std::size_t h = 0; h < 2; ++h) {
    for (std::size_t m = 0; m < 4; ++m) {
      const __m128i lo = y[h * 8 + 2 * m];
      const __m128i hi = y[h * 8 + 2 * m + 1];
      x[h * 8 + m] = _mm_unpacklo_epi16(lo, hi);      // SNPs 8h+0..3 of rows 4m..4m+3
      x[h * 8 + 4 + m] = _mm_unpackhi_epi16(lo, hi);  // SNPs 8h+4..7
    }
  }
  // x[q * 4 + m]: SNP quarter q (SNPs 4q..4q+3), row quad m. Now 8 rows per 64-bit lane.
  for (std::size_t q = 0; q < 4; ++q) {
    for (std::size_t n = 0; n < 2; ++n) {
      const __m128i lo = x[q * 4 + 2 * n];
      const __m128i hi = x[q * 4 + 2 * n + 1];
      y[q * 4 + n] = _mm_unpacklo_epi32(lo, hi);      // SNPs 4q, 4q+1 of rows 8n..8n+7
      y[q * 4 + 2 + n] = _mm_unpackhi_epi32(lo, hi);  // SNPs 4q+2, 4q+3
    }
  }
  // y[q * 4 + p * 2 + n]: SNPs 4q+2p, 4q+2p+1, row octet n.
  for (std::size_t q = 0; q < 4; ++q) {
    for (std::size_t p = 0; p < 2; ++p) {
      const __m128i lo = y[q * 4 + p * 2];
      const __m128i hi = y[q * 4 + p * 2 + 1];
      const std::size_t j = 4 * q + 2 * p;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tile + kTile * j), _mm_unpacklo_epi64(lo, hi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(tile + kTile * (j + 1)), _mm_unpackhi_epi64(lo, hi));
    }
  }
  return;
  }
#endif
  for (std::size_t j = 0; j < kTile; ++j)
    for (std::size_t r = 0; r < kTile; ++r) tile[kTile * j + r] = row[r][j];
}

}  // namespace

bool plain_code_row(std::string_view line, std::int32_t* leading, std::size_t nleading, GenotypeCode* codes,
                    std::size_t ncodes) {
  std::size_t pos = 0;
  if (io::InputFile::plain_ints(line, pos, leading, nleading) != nleading) return false;
  std::size_t taken = 0;
  while (taken < ncodes) {
    while (ncodes - taken >= 16 && line.size() - pos >= 32 && sixteen_codes(line.data() + pos, codes + taken)) {
      pos += 32;
      taken += 16;
    }
    if (taken == ncodes) break;
    // Any other token (or blanks before the next one), by the plain rules.
    std::int32_t value = 0;
    if (io::InputFile::plain_ints(line, pos, &value, 1) != 1) return false;
    codes[taken++] = stored_code(value);
  }
  return true;
}

void store_round(const GenotypeCode* codes, std::size_t row_stride, std::size_t nrows, std::size_t first_snp,
                 std::size_t last_snp, GenotypeCode* columns, std::size_t nind, const RowTargets& targets) {
  alignas(16) GenotypeCode tile[kTile * kTile];
  const GenotypeCode* row[kTile];
  for (std::size_t r0 = 0; r0 < nrows; r0 += kTile) {
    // A last group of fewer than 16 rows repeats its last row in the tile and
    // stores only its own rows.
    const std::size_t n = std::min(kTile, nrows - r0);
    for (std::size_t r = 0; r < kTile; ++r) row[r] = codes + (r0 + std::min(r, n - 1)) * row_stride + first_snp;
    std::size_t j = first_snp;
    for (; j + kTile <= last_snp; j += kTile) {
      transpose_tile(row, tile);
      for (std::size_t k = 0; k < kTile; ++k) {
        GenotypeCode* column = columns + (j + k) * nind;
        const GenotypeCode* from = tile + kTile * k;
        if (targets.consecutive()) {
          std::memcpy(column + targets[r0], from, n);
        } else {
          for (std::size_t r = 0; r < n; ++r) column[targets[r0 + r]] = from[r];
        }
      }
      for (std::size_t r = 0; r < kTile; ++r) row[r] += kTile;
    }
    for (; j < last_snp; ++j) {
      GenotypeCode* column = columns + j * nind;
      for (std::size_t r = 0; r < n; ++r) column[targets[r0 + r]] = codes[(r0 + r) * row_stride + j];
    }
  }
}

}  // namespace zandik::scan
