// The byte-scanning kernels under the list readers, each in up to four
// forms: scalar (the plain meaning), word-at-a-time, SSE2 and AVX2. The
// readers call the unqualified ones, the fastest compiled (AVX2 only where
// the processor has it, asked once at run time); the tests hold every form
// to the scalar one. Built with VL_NO_SIMD, no SSE2 or AVX2 code is compiled.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(VL_NO_SIMD)
#define VL_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define VL_SCAN_SSE2 0
#endif
// AVX2 code is compiled for its own functions only, so the build runs on any
// x86-64; it is used where __builtin_cpu_supports finds it.
#if VL_SCAN_SSE2 && defined(__x86_64__) && defined(__GNUC__)
#define VL_SCAN_AVX2 1
#include <immintrin.h>
#else
#define VL_SCAN_AVX2 0
#endif

namespace vl::scan {

// Lists are judged 64 bytes at a time through masks, bit i for byte i.
constexpr int kBlock = 64;

// The common shape of a list: items of no blanks, LFs or NULs, each ended by
// a comma or CR, with an LF allowed right after that. `candidate` marks the
// bytes that could start an item matching by either rule: the number's first
// character or "?" followed by its second or "?".
struct PlainClasses {
  uint64_t sep;  // ',' CR
  uint64_t lf;
  uint64_t odd;  // bytes up to '"' other than CR: TAB LF ' ' '"' NUL ...
  uint64_t candidate;
  bool operator==(const PlainClasses&) const = default;
};

// Any other shape short of quotes and LFs or NULs inside items.
struct BlankClasses {
  uint64_t sep;    // ',' CR
  uint64_t blank;  // skipped before an item: ' ' TAB LF
  uint64_t space;
  uint64_t dirty;  // LF NUL: dropped inside an item
  bool operator==(const BlankClasses&) const = default;
};

// The line ends of VERIFY.SL2, and the bytes a line equal to the number
// may begin with: its first character, a blank or a TAB.
struct LineEnds {
  uint64_t cr;
  uint64_t lf;
  uint64_t lead;
  bool operator==(const LineEnds&) const = default;
};

// Bit i set when an odd number of bits 0..i of x are.
inline uint64_t PrefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

namespace scalar {

inline const char* FindEither(const char* p, const char* end, char a, char b) {
  while (p < end && *p != a && *p != b) ++p;
  return p;
}

inline const char* FindItemStop(const char* p, const char* end) {
  while (p < end && *p != ',' && *p != '\r' && *p != '\n' && *p != '\0') ++p;
  return p;
}

// Reads one byte past the block.
inline PlainClasses ClassifyPlain(const char* p, char first, char second) {
  PlainClasses c{};
  for (int i = 0; i < kBlock; ++i) {
    const uint8_t b = static_cast<uint8_t>(p[i]);
    const uint64_t bit = uint64_t{1} << i;
    if (b == ',' || b == '\r') c.sep |= bit;
    if (b == '\n') c.lf |= bit;
    if (b <= '"' && b != '\r') c.odd |= bit;
    if ((p[i] == first || p[i] == '?') && (p[i + 1] == second || p[i + 1] == '?'))
      c.candidate |= bit;
  }
  return c;
}

inline BlankClasses ClassifyBlanks(const char* p) {
  BlankClasses c{};
  for (int i = 0; i < kBlock; ++i) {
    const char b = p[i];
    const uint64_t bit = uint64_t{1} << i;
    if (b == ',' || b == '\r') c.sep |= bit;
    if (b == ' ' || b == '\t' || b == '\n') c.blank |= bit;
    if (b == ' ') c.space |= bit;
    if (b == '\n' || b == '\0') c.dirty |= bit;
  }
  return c;
}

// `len` at most kBlock.
inline LineEnds ClassifyLineEnds(const char* p, int len, char first) {
  LineEnds m{};
  for (int k = 0; k < len; ++k) {
    m.cr |= static_cast<uint64_t>(p[k] == '\r') << k;
    m.lf |= static_cast<uint64_t>(p[k] == '\n') << k;
    m.lead |= static_cast<uint64_t>(p[k] == first || p[k] == ' ' || p[k] == '\t') << k;
  }
  return m;
}

// `blocks` whole blocks from p, into out[0..blocks).
inline void ClassifyLineEndsMany(const char* p, int blocks, char first, LineEnds* out) {
  for (int i = 0; i < blocks; ++i) out[i] = ClassifyLineEnds(p + kBlock * i, kBlock, first);
}

}  // namespace scalar

namespace word {

// Eight bytes at a time, the rest byte by byte.
inline const char* FindEither(const char* p, const char* end, char a, char b) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t wa = kOnes * static_cast<uint8_t>(a);
  const uint64_t wb = kOnes * static_cast<uint8_t>(b);
  // High bit set exactly in the zero bytes of v (no borrow between bytes).
  auto zeros = [](uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t hit = zeros(w ^ wa) | zeros(w ^ wb);
    if (hit != 0) {
      int bit = std::endian::native == std::endian::little ? std::countr_zero(hit)
                                                           : std::countl_zero(hit);
      return p + bit / 8;
    }
    p += 8;
  }
  return scalar::FindEither(p, end, a, b);
}

}  // namespace word

#if VL_SCAN_SSE2
namespace sse2 {

inline uint64_t Bits(__m128i m, int k) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * k);
}
inline __m128i Is(__m128i v, char c) {
  return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
}
inline __m128i Load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Sixteen bytes at a time, the rest a word at a time.
inline const char* FindEither(const char* p, const char* end, char a, char b) {
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (end - p >= 16) {
    __m128i v = Load(p);
    int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
    p += 16;
  }
  return word::FindEither(p, end, a, b);
}

inline const char* FindItemStop(const char* p, const char* end) {
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i v = Load(p);
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, cr)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, nul)));
    int hits = _mm_movemask_epi8(hit);
    if (hits != 0) return p + std::countr_zero(static_cast<unsigned>(hits));
    p += 16;
  }
  return scalar::FindItemStop(p, end);
}

inline PlainClasses ClassifyPlain(const char* p, char first, char second) {
  PlainClasses c{};
  const __m128i low = _mm_set1_epi8('"');
  for (int k = 0; k < 4; ++k) {
    __m128i v = Load(p + 16 * k);
    __m128i next = Load(p + 16 * k + 1);
    __m128i cr = Is(v, '\r');
    c.sep |= Bits(_mm_or_si128(Is(v, ','), cr), k);
    c.lf |= Bits(Is(v, '\n'), k);
    // Unsigned: min(v, '"') == v exactly for the bytes up to '"'.
    c.odd |= Bits(_mm_andnot_si128(cr, _mm_cmpeq_epi8(_mm_min_epu8(v, low), v)), k);
    c.candidate |= Bits(_mm_and_si128(_mm_or_si128(Is(v, first), Is(v, '?')),
                                      _mm_or_si128(Is(next, second), Is(next, '?'))),
                        k);
  }
  return c;
}

inline BlankClasses ClassifyBlanks(const char* p) {
  BlankClasses c{};
  for (int k = 0; k < 4; ++k) {
    __m128i v = Load(p + 16 * k);
    __m128i sp = Is(v, ' ');
    __m128i lf = Is(v, '\n');
    c.sep |= Bits(_mm_or_si128(Is(v, ','), Is(v, '\r')), k);
    c.blank |= Bits(_mm_or_si128(_mm_or_si128(sp, lf), Is(v, '\t')), k);
    c.space |= Bits(sp, k);
    c.dirty |= Bits(_mm_or_si128(lf, _mm_cmpeq_epi8(v, _mm_setzero_si128())), k);
  }
  return c;
}

inline LineEnds ClassifyLineEnds(const char* p, int len, char first) {
  if (len != kBlock) return scalar::ClassifyLineEnds(p, len, first);
  LineEnds m{};
  for (int k = 0; k < 4; ++k) {
    __m128i v = Load(p + 16 * k);
    m.cr |= Bits(Is(v, '\r'), k);
    m.lf |= Bits(Is(v, '\n'), k);
    m.lead |= Bits(_mm_or_si128(Is(v, first), _mm_or_si128(Is(v, ' '), Is(v, '\t'))), k);
  }
  return m;
}

inline void ClassifyLineEndsMany(const char* p, int blocks, char first, LineEnds* out) {
  for (int i = 0; i < blocks; ++i) out[i] = ClassifyLineEnds(p + kBlock * i, kBlock, first);
}

}  // namespace sse2
#endif

#if VL_SCAN_AVX2
namespace avx2 {

inline bool Available() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

__attribute__((target("avx2"))) inline uint64_t Bits(__m256i m, int k) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m))) << (32 * k);
}
__attribute__((target("avx2"))) inline __m256i Is(__m256i v, char c) {
  return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c));
}

__attribute__((target("avx2"))) inline LineEnds ClassifyLineEnds(const char* p, int len,
                                                                 char first) {
  if (len != kBlock) return scalar::ClassifyLineEnds(p, len, first);
  LineEnds m{};
  for (int k = 0; k < 2; ++k) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    m.cr |= Bits(Is(v, '\r'), k);
    m.lf |= Bits(Is(v, '\n'), k);
    m.lead |= Bits(_mm256_or_si256(Is(v, first), _mm256_or_si256(Is(v, ' '), Is(v, '\t'))), k);
  }
  return m;
}

// Many blocks in one call, so the choice of form is made once a batch and
// the AVX2 code runs inlined.
__attribute__((target("avx2"))) inline void ClassifyLineEndsMany(const char* p, int blocks,
                                                                 char first, LineEnds* out) {
  for (int i = 0; i < blocks; ++i) out[i] = ClassifyLineEnds(p + kBlock * i, kBlock, first);
}

}  // namespace avx2
#endif

// The forms the readers use: SSE2 where it is compiled, else the scalar
// ones (and the word-at-a-time search, which beats its scalar form).
#if VL_SCAN_SSE2
namespace chosen = sse2;
namespace chosen_find = sse2;
#else
namespace chosen = scalar;
namespace chosen_find = word;
#endif

// The first byte that is `a` or `b` in [p, end), end when there is none.
inline const char* FindEither(const char* p, const char* end, char a, char b) {
  return chosen_find::FindEither(p, end, a, b);
}
// The first byte of [p, end) that ends an unquoted item (',' CR) or that
// only the general reading handles inside one (LF, NUL); end when none.
inline const char* FindItemStop(const char* p, const char* end) {
  return chosen::FindItemStop(p, end);
}
inline PlainClasses ClassifyPlain(const char* p, char first, char second) {
  return chosen::ClassifyPlain(p, first, second);
}
inline BlankClasses ClassifyBlanks(const char* p) {
  return chosen::ClassifyBlanks(p);
}
inline LineEnds ClassifyLineEnds(const char* p, int len, char first) {
  return chosen::ClassifyLineEnds(p, len, first);
}
inline void ClassifyLineEndsMany(const char* p, int blocks, char first, LineEnds* out) {
#if VL_SCAN_AVX2
  if (avx2::Available()) return avx2::ClassifyLineEndsMany(p, blocks, first, out);
#endif
  chosen::ClassifyLineEndsMany(p, blocks, first, out);
}

}  // namespace vl::scan
