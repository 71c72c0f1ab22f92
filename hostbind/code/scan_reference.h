#pragma once
// The plain byte-by-byte search that tsh_ScanRange must agree with exactly: every start from
// the first to the last one at which the whole signature fits, lowest match wins.
// For tests and benchmarks only; the product uses tsh_ScanRange.
#include <cstddef>
#include <cstring>

inline const unsigned char* tsh_ReferenceScanRange(const unsigned char* begin, size_t size, const char* code,
                                                   const char* mask) {
  const size_t length = strlen(mask);
  if (size < length) return nullptr;
  for (size_t s = 0; s + length <= size; ++s) {
    size_t k = 0;
    while (k < length && (mask[k] != 'x' || begin[s + k] == static_cast<unsigned char>(code[k]))) ++k;
    if (k == length) return begin + s;
  }
  return nullptr;
}
