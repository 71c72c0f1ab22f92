#include "hostbind/code/scanner.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "hostbind/code/image.h"

namespace {

// How often each byte value occurs in 32-bit x86 code, in parts per 65536 (at least 1), measured
// on the executable sections of Wine's i386 DLLs (bench/scan/byte_frequency.py prints it).
// The search anchors on the signature's rarest fixed bytes, so candidates stay few.
const unsigned short kCodeByteFrequency[256] = {
     7280,   728,   310,   336,  1934,   333,   143,   111,  1190,    84,    66,    57,   800,    77,    58,  1033,
      647,    47,    47,    48,   394,   275,    45,    29,   329,    44,    27,    26,   285,    37,    44,    38,
      233,    27,    42,    21,  3116,    44,   495,    21,   116,    62,    18,    29,   118,    26,    27,    19,
      148,   222,    31,    30,   151,    34,    25,    31,   134,   182,    30,    64,   139,    57,    31,    22,
      304,   114,    99,   256,  1612,   788,   133,   111,   119,    48,    36,    52,   218,   207,    49,    32,
      319,   128,    69,   218,   202,   513,   158,   129,   109,   115,    39,   200,   218,   408,   193,   152,
      117,   140,   130,   177,   216,   202,   380,   114,   220,    96,   122,    96,   202,   144,   115,    85,
      166,   148,    54,    47,   600,   371,   182,    45,   103,    50,    73,    64,   150,   122,    45,    39,
      270,   106,    50,  1181,   384,  1063,    45,    51,   152,  2995,    28,  2296,    78,  1428,    39,    34,
     1268,    35,    26,    38,    77,   105,    32,    32,    63,    25,    25,    29,    55,    80,    39,    36,
      118,    94,    20,    41,    66,    23,    19,    15,    90,    24,    24,    22,    59,    22,    19,    38,
      102,    23,    32,    28,   389,    64,   295,   171,   278,    56,    58,    39,    91,    77,    46,    33,
      594,   191,   324,   304,   144,    27,   160,  1618,   126,   220,    61,    64,   130,    30,    37,    30,
      191,    58,   139,    61,   125,    19,    52,    46,   305,   316,    47,   114,   112,   116,    84,    79,
      236,    59,    63,    47,   316,   229,    45,    37,   720,   396,    48,   196,   624,    26,    48,    42,
      319,    63,    46,    53,   138,    36,   292,    85,   197,    77,    99,   115,   319,   186,   483,  4523,
};

inline unsigned frequency(char byte) { return kCodeByteFrequency[static_cast<unsigned char>(byte)]; }

// Verifies the candidate starts flagged in `bits` (bit i: start at + i), lowest first.
inline const unsigned char* first_verified(const unsigned char* at, unsigned bits, const char* code,
                                           const char* mask) {
  while (bits) {
    unsigned i = __builtin_ctz(bits);
    if (tsh_MatchesAt(at + i, code, mask)) return at + i;
    bits &= bits - 1;
  }
  return nullptr;
}

// The first s in [from, limit), stepping by 64, whose 64 bytes p[s .. s + 63] hold `byte`; limit
// if none. Kept apart so that its loop gets the registers to itself.
__attribute__((noinline)) size_t next_block_with(const unsigned char* p, size_t from, size_t limit, char byte) {
  const __m128i want = _mm_set1_epi8(byte);
  size_t s = from;
  for (; s + 64 <= limit; s += 64) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p + s);
    const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(q), want);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(q + 1), want);
    const __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(q + 2), want);
    const __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(q + 3), want);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) return s;
  }
  return limit;
}

// The same for starts where two bytes agree at once: p1[s + i] == b1 and p2[s + i] == b2 for some
// i in 0 .. 63. For signatures whose rarest byte is still common, so that single-byte hits
// would stop the loop every few blocks.
__attribute__((noinline)) size_t next_block_with_pair(const unsigned char* p1, const unsigned char* p2, size_t from,
                                                      size_t limit, char b1, char b2) {
  const __m128i want1 = _mm_set1_epi8(b1);
  const __m128i want2 = _mm_set1_epi8(b2);
  size_t s = from;
  for (; s + 64 <= limit; s += 64) {
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
      const __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + s + i)), want1);
      const __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + s + i)), want2);
      any = _mm_or_si128(any, _mm_and_si128(e1, e2));
    }
    if (_mm_movemask_epi8(any)) return s;
  }
  return limit;
}

// Bit i set where p1[i] == b1 and p2[i] == b2, for i = 0 .. 15.
inline unsigned pair_bits(const unsigned char* p1, const unsigned char* p2, char b1, char b2) {
  const __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1)), _mm_set1_epi8(b1));
  const __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p2)), _mm_set1_epi8(b2));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(e1, e2)));
}

}  // namespace

bool tsh_MatchesAt(const unsigned char* at, const char* code, const char* mask) {
  for (size_t k = 0; mask[k]; ++k)
    if (mask[k] == 'x' && at[k] != static_cast<unsigned char>(code[k])) return false;
  return true;
}

// Candidate filter: blocks of 64 starts are skipped while the signature's rarest fixed byte (or,
// when even that byte is common, the rarest two together) occurs at none of them; in a block
// where it does, the starts at which both filter bytes agree are verified in full, lowest first.
// Every vector load covers starts that are all inside the range, so no load reaches past
// begin + size; the last few starts are tried one by one.
const unsigned char* tsh_ScanRange(const unsigned char* begin, size_t size, const char* code, const char* mask) {
  const size_t length = strlen(mask);
  if (size < length) return nullptr;
  const size_t starts = size - length + 1;

  size_t a1 = length, a2 = length;
  for (size_t k = 0; k < length; ++k) {
    if (mask[k] != 'x') continue;
    if (a1 == length || frequency(code[k]) < frequency(code[a1])) {
      a2 = a1;
      a1 = k;
    } else if (a2 == length || frequency(code[k]) < frequency(code[a2])) {
      a2 = k;
    }
  }
  if (a1 == length) return begin;  // no fixed byte: the first start matches
  if (a2 == length) a2 = a1;

  const unsigned char* p1 = begin + a1;
  const unsigned char* p2 = begin + a2;
  const size_t blocks_end = starts - starts % 64;
  size_t s = 0;
  // Above about one in a thousand bytes, a single filter byte would hit too many blocks.
  const bool pair_filter = a2 != a1 && frequency(code[a1]) > 64;
  while ((s = pair_filter ? next_block_with_pair(p1, p2, s, blocks_end, code[a1], code[a2])
                          : next_block_with(p1, s, blocks_end, code[a1])) < blocks_end) {
    for (size_t i = s; i < s + 64; i += 16) {
      const unsigned char* found = first_verified(begin + i, pair_bits(p1 + i, p2 + i, code[a1], code[a2]), code, mask);
      if (found) return found;
    }
    s += 64;
  }
  for (; s + 16 <= starts; s += 16) {
    const unsigned char* found = first_verified(begin + s, pair_bits(p1 + s, p2 + s, code[a1], code[a2]), code, mask);
    if (found) return found;
  }
  for (; s < starts; ++s)
    if (p1[s] == static_cast<unsigned char>(code[a1]) && tsh_MatchesAt(begin + s, code, mask)) return begin + s;
  return nullptr;
}

char* tsh_ScanFunctionCode(const char* code, const char* mask) {
  if (ImageSize == 0) return nullptr;
  const unsigned char* image = reinterpret_cast<const unsigned char*>(ImageBase);
  return reinterpret_cast<char*>(const_cast<unsigned char*>(tsh_ScanRange(image, ImageSize, code, mask)));
}

// Pattern text to code/mask: a token keeps the last two hex digits it holds, a '?' anywhere makes
// it a wildcard, every single blank ends a token (so doubled, leading or trailing blanks add a
// token for the byte 00), and any other character is ignored.
char* tsh_ScanFunctionHex(const char* pattern) {
  size_t tokens = 1;
  for (const char* c = pattern; *c; ++c)
    if (*c == ' ') ++tokens;
  char* code = static_cast<char*>(malloc(tokens + 1));
  char* mask = static_cast<char*>(malloc(tokens + 1));
  char* result = nullptr;
  if (code && mask) {
    size_t k = 0;
    unsigned value = 0;
    bool wildcard = false;
    auto end_token = [&] {
      code[k] = wildcard ? 0 : static_cast<char>(value & 0xFF);
      mask[k] = wildcard ? '?' : 'x';
      ++k;
      value = 0;
      wildcard = false;
    };
    for (const char* c = pattern; *c; ++c) {
      if (*c == '?') wildcard = true;
      else if (*c >= '0' && *c <= '9') value = value * 16 + (*c - '0');
      else if (*c >= 'A' && *c <= 'F') value = value * 16 + (*c - 'A' + 10);
      else if (*c >= 'a' && *c <= 'f') value = value * 16 + (*c - 'a' + 10);
      else if (*c == ' ') end_token();
    }
    end_token();
    code[k] = 0;
    mask[k] = 0;
    result = tsh_ScanFunctionCode(code, mask);
  }
  free(code);
  free(mask);
  return result;
}
