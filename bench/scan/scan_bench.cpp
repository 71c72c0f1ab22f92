// Scan throughput on 32 MiB of real 32-bit x86 code: the executable sections of the PE DLLs in
// the Windows system directory (under Wine: Wine's own i386 DLLs), read at run time, with the
// plug-in's 23 signatures placed near the end. Prints GB/s of the product search and of the
// plain byte-by-byte search and their ratio. Both are timed the same way, in rounds: each round
// times every signature once with each search, back to back in alternating order, and each
// ratio is taken within its round; GB/s come from the median time over the rounds, ratios are
// printed as min / median / max. Run: scan_bench.exe [rounds] (15 by default).
#include <windows.h>

#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/support/figures.h"
#include "hostbind/code/image.h"
#include "hostbind/code/scan_reference.h"
#include "hostbind/code/scanner.h"
#include "tests/support/host/plugin_signatures.h"

namespace {

const size_t kBufferSize = 32u << 20;
const size_t kSmallSize = 4u << 20;


struct Signature {
  std::string code, mask;
};

// The patterns here are all plain two-digit tokens and single '?'.
Signature parse(const char* pattern) {
  Signature s;
  for (const char* c = pattern; *c;) {
    if (*c == '?') {
      s.code += '\0';
      s.mask += '?';
      ++c;
    } else {
      s.code += static_cast<char>(strtoul(std::string(c, 2).c_str(), nullptr, 16));
      s.mask += 'x';
      c += 2;
    }
    while (*c == ' ') ++c;
  }
  return s;
}

// Appends the executable sections of one PE file; returns false when it is not a 32-bit PE.
bool append_code(const std::string& path, std::vector<unsigned char>& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<unsigned char> file;
  unsigned char chunk[65536];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, f)) > 0;) file.insert(file.end(), chunk, chunk + got);
  fclose(f);
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return false;
  auto u16 = [&](size_t at) { return at + 2 <= file.size() ? file[at] | file[at + 1] << 8 : 0u; };
  auto u32 = [&](size_t at) { return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0u; };
  const size_t pe = u32(0x3C);
  if (u32(pe) != 0x4550 || u16(pe + 4) != 0x14C) return false;
  const size_t sections = pe + 24 + u16(pe + 20);
  for (unsigned i = 0; i < u16(pe + 6); ++i) {
    const size_t h = sections + 40 * i;
    const size_t virtual_size = u32(h + 8), raw_size = u32(h + 16), raw = u32(h + 20);
    if (!(u32(h + 36) & IMAGE_SCN_MEM_EXECUTE) || raw + raw_size > file.size()) continue;
    const size_t n = std::min(virtual_size ? virtual_size : raw_size, raw_size);
    out.insert(out.end(), file.begin() + raw, file.begin() + raw + n);
  }
  return true;
}

struct Totals {
  bool right = true;
};

// Element-wise a[r] / b[r]: the ratio within each round.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> q;
  for (size_t r = 0; r < a.size(); ++r) q.push_back(a[r] / b[r]);
  return q;
}

// One SSE2 compare pass over the whole buffer and nothing else: the read ceiling of any search.
__attribute__((noinline)) int read_pass(const unsigned char* p, size_t n) {
  const __m128i v = _mm_set1_epi8(0x4E);
  __m128i acc = _mm_setzero_si128();
  for (size_t i = 0; i + 64 <= n; i += 64) {
    const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), v);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), v);
    const __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)), v);
    const __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48)), v);
    acc = _mm_or_si128(acc, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
  }
  return _mm_movemask_epi8(acc);
}

// Places the signatures near the end of `code` (wildcards filled at random), breaks up any
// earlier copy that real code already holds, then times every signature with the product search
// and the plain search in `rounds` interleaved rounds, both on the same buffer in this run.
Totals run_suite(std::vector<unsigned char>& code, const std::vector<Signature>& sigs, bool table, int rounds) {
  std::mt19937 rng(7);
  std::vector<size_t> placed;
  size_t at = code.size() - 4096;
  for (const auto& s : sigs) {
    placed.push_back(at);
    for (size_t k = 0; k < s.mask.size(); ++k)
      code[at + k] = s.mask[k] == 'x' ? static_cast<unsigned char>(s.code[k]) : static_cast<unsigned char>(rng());
    at += s.mask.size() + 16;
  }
  const unsigned char* base = code.data();
  size_t broken = 0;
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < sigs.size(); ++i) {
      const unsigned char* hit = tsh_ReferenceScanRange(base, placed[i], sigs[i].code.c_str(), sigs[i].mask.c_str());
      if (!hit) continue;
      code[hit - base + sigs[i].mask.find('x')] ^= 0x5A;
      ++broken;
      again = true;
    }
  }
  printf("signatures placed from offset %zu; earlier copies in the code broken up: %zu\n", placed[0], broken);

  ImageBase = reinterpret_cast<char*>(code.data());
  ImageSize = static_cast<unsigned int>(code.size());
  // Times in seconds by round: the read ceiling, and per signature each search.
  std::vector<double> ceiling(rounds), fast_set(rounds, 0.0), plain_set(rounds, 0.0);
  std::vector<std::vector<double>> fast(sigs.size(), std::vector<double>(rounds)), plain = fast;
  std::vector<bool> right(sigs.size(), true);
  int sink = 0;
  for (int r = 0; r < rounds; ++r) {
    double t0 = now_ns() / 1e9;
    sink += read_pass(base, code.size());
    ceiling[r] = now_ns() / 1e9 - t0;
    for (size_t i = 0; i < sigs.size(); ++i) {
      const Signature& s = sigs[i];
      const char* found = nullptr;
      const unsigned char* reference = nullptr;
      for (int k = 0; k < 2; ++k) {
        const bool fast_now = (k == 0) == ((r + i) % 2 == 0);
        t0 = now_ns() / 1e9;
        if (fast_now) found = tsh_ScanFunctionCode(s.code.c_str(), s.mask.c_str());
        else reference = tsh_ReferenceScanRange(base, code.size(), s.code.c_str(), s.mask.c_str());
        (fast_now ? fast : plain)[i][r] = now_ns() / 1e9 - t0;
      }
      right[i] = right[i] && found == reinterpret_cast<const char*>(base + placed[i]) && reference == base + placed[i];
      fast_set[r] += fast[i][r];
      plain_set[r] += plain[i][r];
    }
  }
  ImageBase = nullptr;
  ImageSize = 0;
  printf("read ceiling (one SSE2 compare pass, nothing else): %.1f GB/s%s\n",
         code.size() / spread(ceiling).median / 1e9, sink ? "" : " ");

  if (table)
    printf("%-3s %-60s %7s %7s %25s\n", "#", "signature", "GB/s", "plain", "ratio min / median / max");
  for (size_t i = 0; i < sigs.size(); ++i) {
    const double bytes = static_cast<double>(placed[i] + sigs[i].mask.size());
    const Spread q = spread(ratios(plain[i], fast[i]));
    const double fast_gbs = bytes / spread(fast[i]).median / 1e9, plain_gbs = bytes / spread(plain[i]).median / 1e9;
    if (i == 0)
      printf("one signature (#1, the print function): %.1f GB/s, plain %.2f GB/s, ratio %.0fx (min %.0fx, max %.0fx)\n",
             fast_gbs, plain_gbs, q.median, q.min, q.max);
    if (!table && right[i]) continue;
    std::string shown(kPluginSignatures[i].pattern);
    if (shown.size() > 60) shown = shown.substr(0, 57) + "...";
    printf("%-3zu %-60s %7.1f %7.2f %7.0fx %7.0fx %7.0fx%s\n", i + 1, shown.c_str(), fast_gbs, plain_gbs, q.min,
           q.median, q.max, right[i] ? "" : "  WRONG ADDRESS");
  }
  double bytes_total = 0;
  for (size_t i = 0; i < sigs.size(); ++i) bytes_total += static_cast<double>(placed[i] + sigs[i].mask.size());
  const Spread q = spread(ratios(plain_set, fast_set));
  const double fast_ms = spread(fast_set).median * 1e3, plain_ms = spread(plain_set).median * 1e3;
  printf("all %zu signatures: %.1f GB/s (plain %.2f GB/s), ratio %.0fx (min %.0fx, max %.0fx); "
         "%.1f ms for the set (plain %.0f ms)\n",
         sigs.size(), bytes_total / fast_ms / 1e6, bytes_total / plain_ms / 1e6, q.median, q.min, q.max, fast_ms,
         plain_ms);
  Totals totals;
  for (bool r : right) totals.right = totals.right && r;
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 15;
  char dir[MAX_PATH];
  GetSystemDirectoryA(dir, sizeof dir);
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((std::string(dir) + "\\*.dll").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do names.push_back(fd.cFileName);
    while (FindNextFileA(find, &fd));
    FindClose(find);
  }
  std::sort(names.begin(), names.end());

  std::vector<unsigned char> code;
  code.reserve(kBufferSize + (16u << 20));
  size_t used = 0;
  for (const auto& name : names) {
    if (code.size() >= kBufferSize) break;
    if (append_code(std::string(dir) + "\\" + name, code)) ++used;
  }
  if (code.empty()) {
    fprintf(stderr, "scan_bench: no 32-bit PE code found in %s\n", dir);
    return 1;
  }
  const size_t real_code = std::min(code.size(), kBufferSize);
  while (code.size() < kBufferSize) code.insert(code.end(), code.begin(), code.begin() + real_code);
  code.resize(kBufferSize);
  printf("buffer: %zu MiB of x86 code from the executable sections of %zu DLLs in %s%s\n", kBufferSize >> 20,
         used, dir, real_code < kBufferSize ? " (repeated to fill)" : "");

  std::vector<Signature> sigs;
  for (const PluginSignature& p : kPluginSignatures) sigs.push_back(parse(p.pattern));

  printf("\n%zu MiB buffer, the size asked for (larger than this machine's caches: memory-bound)\n",
         kBufferSize >> 20);
  const Totals large = run_suite(code, sigs, true, rounds);
  const size_t small_size = kSmallSize;
  std::vector<unsigned char> small(code.begin(), code.begin() + small_size);
  printf("\n%zu MiB buffer (the first %zu MiB of the same code; a typical game image, cache-resident)\n",
         small_size >> 20, small_size >> 20);
  const Totals cached = run_suite(small, sigs, true, rounds);
  return large.right && cached.right ? 0 : 1;
}

