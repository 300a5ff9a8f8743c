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

// Sixteen one-digit tokens, each followed by one separator (a blank, a tab or
// a comma), in the 32 bytes at p (the common forms of a genotype row) as
// stored codes: a digit above 2 is stored as 3, as stored_code gives. Each
// separator follows a token, so a comma among them is never a null value;
// last_comma tells whether the last one is a comma. False, and nothing
// written, for any other text.
bool sixteen_codes_portable(const char* p, GenotypeCode* codes, bool& last_comma) {
  for (int k = 0; k < 16; ++k) {
    const char c = p[2 * k + 1];
    if (p[2 * k] < '0' || p[2 * k] > '9' || (c != ' ' && c != '\t' && c != ',')) return false;
  }
  for (int k = 0; k < 16; ++k) codes[k] = stored_code(p[2 * k] - '0');
  last_comma = p[31] == ',';
  return true;
}

#if defined(__SSE2__)
// The separators all alike (the form of a file written by a program): one
// pattern of digit and separator for the 32 bytes.
bool sixteen_codes_sse2(const char* p, GenotypeCode* codes, bool& last_comma) {
  const char sep = p[1];
  if (sep != ' ' && sep != ',' && sep != '\t') return false;
  // '0' then the separator in each pair of bytes; a digit at most 9, a separator exactly.
  const __m128i pattern = _mm_set1_epi16(static_cast<short>(static_cast<unsigned char>(sep) << 8 | '0'));
  const __m128i limit = _mm_set1_epi16(0x0009);
  const __m128i a = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pattern);
  const __m128i b = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), pattern);
  // In range where min(x, limit) == x, byte for byte (unsigned).
  const __m128i ok = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(a, limit), a), _mm_cmpeq_epi8(_mm_min_epu8(b, limit), b));
  if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
  const __m128i three = _mm_set1_epi16(0x0003);
  // Each 16-bit lane holds its digit (at most 3 now) and a zero byte: packing keeps the digits.
  const __m128i packed = _mm_packus_epi16(_mm_min_epu8(a, three), _mm_min_epu8(b, three));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), packed);
  last_comma = sep == ',';
  return true;
}
#endif

bool sixteen_codes(const char* p, GenotypeCode* codes, bool& last_comma, ReaderIsa isa) {
#if defined(__SSE2__)
  if (isa == ReaderIsa::sse2) return sixteen_codes_sse2(p, codes, last_comma);
#endif
  (void)isa;
  return sixteen_codes_portable(p, codes, last_comma);
}

// Eight one-digit codes written with a point and one zero ("1.0"), each
// followed by one separator, in the 32 bytes at p, as stored codes; the rest
// as sixteen_codes.
bool eight_point_codes_portable(const char* p, GenotypeCode* codes, bool& last_comma) {
  for (int k = 0; k < 8; ++k) {
    const char* q = p + 4 * k;
    if (q[0] < '0' || q[0] > '9' || q[1] != '.' || q[2] != '0' || (q[3] != ' ' && q[3] != '\t' && q[3] != ',')) {
      return false;
    }
  }
  for (int k = 0; k < 8; ++k) codes[k] = stored_code(p[4 * k] - '0');
  last_comma = p[31] == ',';
  return true;
}

#if defined(__SSE2__)
// The separators all alike, as sixteen_codes_sse2.
bool eight_point_codes_sse2(const char* p, GenotypeCode* codes, bool& last_comma) {
  const char sep = p[3];
  if (sep != ' ' && sep != ',' && sep != '\t') return false;
  // Digit, point, zero, separator in each 32-bit lane; the digit at most 9, the rest exactly.
  const __m128i pattern =
      _mm_set1_epi32(static_cast<int>(static_cast<unsigned>(static_cast<unsigned char>(sep)) << 24 | 0x302E30u));
  const __m128i limit = _mm_set1_epi32(0x00000009);
  const __m128i a = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), pattern);
  const __m128i b = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), pattern);
  const __m128i ok = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(a, limit), a), _mm_cmpeq_epi8(_mm_min_epu8(b, limit), b));
  if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
  const __m128i three = _mm_set1_epi32(3);
  // Each 32-bit lane holds its digit (at most 3 now) and zero bytes: packing twice keeps the digits.
  const __m128i words = _mm_packs_epi32(_mm_min_epu8(a, three), _mm_min_epu8(b, three));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(codes), _mm_packus_epi16(words, words));
  last_comma = sep == ',';
  return true;
}
#endif

bool eight_point_codes(const char* p, GenotypeCode* codes, bool& last_comma, ReaderIsa isa) {
#if defined(__SSE2__)
  if (isa == ReaderIsa::sse2) return eight_point_codes_sse2(p, codes, last_comma);
#endif
  (void)isa;
  return eight_point_codes_portable(p, codes, last_comma);
}

// Sixteen one-digit codes each followed by two separators ("1, 2, 0" or
// "1 ,2 ,0"), in the 48 bytes at p, as stored codes: any two of a blank, a tab
// and a comma but two commas (a null value), the same two after every code.
// The last separators hold a comma exactly when every pair does.
bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }

bool spaced_separators(const char* p) {
  return is_separator(p[1]) && is_separator(p[2]) && !(p[1] == ',' && p[2] == ',');
}

bool sixteen_spaced_codes_portable(const char* p, GenotypeCode* codes, bool& last_comma) {
  if (!spaced_separators(p)) return false;
  for (int k = 0; k < 16; ++k) {
    const char* q = p + 3 * k;
    if (q[0] < '0' || q[0] > '9' || q[1] != p[1] || q[2] != p[2]) return false;
  }
  for (int k = 0; k < 16; ++k) codes[k] = stored_code(p[3 * k] - '0');
  last_comma = p[1] == ',' || p[2] == ',';
  return true;
}

#if defined(__SSE2__)
bool sixteen_spaced_codes_sse2(const char* p, GenotypeCode* codes, bool& last_comma) {
  if (!spaced_separators(p)) return false;
  // The 48 bytes less the pattern '0', s1, s2, '0', ...: a digit at most 9, a
  // separator exactly; the digits then at bytes 0, 3, 6, ...
  alignas(16) static constexpr unsigned char kPhase[48] = {
      0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2,
      0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i first = _mm_set1_epi8(p[1]);
  const __m128i second = _mm_set1_epi8(p[2]);
  int ok = 0xFFFF;
  alignas(16) unsigned char digits[48];
  for (int part = 0; part < 3; ++part) {
    const __m128i phase = _mm_load_si128(reinterpret_cast<const __m128i*>(kPhase + 16 * part));
    const __m128i at_digit = _mm_cmpeq_epi8(phase, _mm_setzero_si128());
    const __m128i pattern = _mm_or_si128(
        _mm_and_si128(at_digit, zero),
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(phase, _mm_set1_epi8(1)), first),
                     _mm_and_si128(_mm_cmpeq_epi8(phase, _mm_set1_epi8(2)), second)));
    const __m128i limit = _mm_and_si128(at_digit, _mm_set1_epi8(9));
    const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part)), pattern);
    ok &= _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, limit), x));
    _mm_store_si128(reinterpret_cast<__m128i*>(digits + 16 * part), x);
  }
  if (ok != 0xFFFF) return false;
  for (int k = 0; k < 16; ++k) codes[k] = stored_code(digits[3 * k]);
  last_comma = p[1] == ',' || p[2] == ',';
  return true;
}
#endif

bool sixteen_spaced_codes(const char* p, GenotypeCode* codes, bool& last_comma, ReaderIsa isa) {
#if defined(__SSE2__)
  if (isa == ReaderIsa::sse2) return sixteen_spaced_codes_sse2(p, codes, last_comma);
#endif
  (void)isa;
  return sixteen_spaced_codes_portable(p, codes, last_comma);
}

constexpr std::size_t kTile = 16;

// SNPs 0 .. 15 of the 16 rows row[0 .. 15] into tile, SNP by SNP:
// tile[16 * j + r] = row[r][j].
void transpose_tile_portable(const GenotypeCode* const* row, GenotypeCode* tile) {
  for (std::size_t j = 0; j < kTile; ++j)
    for (std::size_t r = 0; r < kTile; ++r) tile[kTile * j + r] = row[r][j];
}

#if defined(__SSE2__)
void transpose_tile_sse2(const GenotypeCode* const* row, GenotypeCode* tile) {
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
}
#endif

void transpose_tile(const GenotypeCode* const* row, GenotypeCode* tile, ReaderIsa isa) {
#if defined(__SSE2__)
  if (isa == ReaderIsa::sse2) return transpose_tile_sse2(row, tile);
#endif
  (void)isa;
  transpose_tile_portable(row, tile);
}

}  // namespace

// SSE2 where the build has it and the run's instruction level (ZANDIK_ISA,
// else the machine's best) is SSE2 or above.
ReaderIsa reader_isa() {
#if defined(__SSE2__)
  if (instruction_level() >= InstructionLevel::kSse2) return ReaderIsa::sse2;
#endif
  return ReaderIsa::portable;
}

bool free_form_code_row(std::string_view line, std::int32_t* leading, std::size_t nleading, GenotypeCode* codes,
                        std::size_t ncodes, ReaderIsa isa) {
  std::size_t pos = 0;
  bool after_comma = true;  // the start of the record
  if (io::InputFile::quick_ints(line, pos, after_comma, leading, nleading) != nleading) return false;
  std::size_t taken = 0;
  while (taken < ncodes) {
    // A group of sixteen begins at a token: pass the separators before it.
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || (line[pos] == ',' && !after_comma))) {
      after_comma = after_comma || line[pos] == ',';
      ++pos;
    }
    while (ncodes - taken >= 16 && line.size() - pos >= 32 &&
           sixteen_codes(line.data() + pos, codes + taken, after_comma, isa)) {
      pos += 32;
      taken += 16;
    }
    while (ncodes - taken >= 8 && line.size() - pos >= 32 &&
           eight_point_codes(line.data() + pos, codes + taken, after_comma, isa)) {
      pos += 32;
      taken += 8;
    }
    while (ncodes - taken >= 16 && line.size() - pos >= 48 &&
           sixteen_spaced_codes(line.data() + pos, codes + taken, after_comma, isa)) {
      pos += 48;
      taken += 16;
    }
    if (taken == ncodes) break;
    // Tokens of any other quick form (or separators before the next one), up
    // to sixteen before the groups are tried again.
    std::int32_t values[16];
    const std::size_t want = std::min<std::size_t>(16, ncodes - taken);
    const std::size_t got = io::InputFile::quick_ints(line, pos, after_comma, values, want);
    for (std::size_t k = 0; k < got; ++k) codes[taken + k] = stored_code(values[k]);
    taken += got;
    if (got < want) return false;
  }
  return true;
}

void store_round(const GenotypeCode* codes, std::size_t row_stride, std::size_t nrows, std::size_t first_snp,
                 std::size_t last_snp, GenotypeCode* columns, std::size_t nind, const RowTargets& targets,
                 ReaderIsa isa) {
  alignas(16) GenotypeCode tile[kTile * kTile];
  const GenotypeCode* row[kTile];
  for (std::size_t r0 = 0; r0 < nrows; r0 += kTile) {
    // A last group of fewer than 16 rows repeats its last row in the tile and
    // stores only its own rows.
    const std::size_t n = std::min(kTile, nrows - r0);
    for (std::size_t r = 0; r < kTile; ++r) row[r] = codes + (r0 + std::min(r, n - 1)) * row_stride + first_snp;
    std::size_t j = first_snp;
    for (; j + kTile <= last_snp; j += kTile) {
      transpose_tile(row, tile, isa);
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
