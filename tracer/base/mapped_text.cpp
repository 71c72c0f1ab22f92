/*
 * Tells whether a stored text can still be read by asking Windows about its pages before touching
 * a byte. A lookup tries the instance's small cache first, and a miss walks the memory region by
 * region until a NUL turns up.
 */
#include "tracer/base/mapped_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

const char kUnmappedText[] = "(unmapped)";

namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

bool readable_region(const void* at, MEMORY_BASIC_INFORMATION& info) {
  if (VirtualQuery(at, &info, sizeof info) != sizeof info) return false;
  return info.State == MEM_COMMIT && (info.Protect & kReadable) && !(info.Protect & PAGE_GUARD);
}

// [text, its NUL] must lie within kLongestText bytes of committed readable memory; a region is
// read only as far as the bound.
bool readable_text(const char* text) {
  const char* at = text;
  std::size_t seen = 0;
  while (seen < kLongestText) {
    MEMORY_BASIC_INFORMATION info;
    if (!readable_region(at, info)) return false;
    const char* region_end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    // VirtualQuery's region contains `at`, so room is at least 1 and the loop always advances; a
    // text may run on into a neighbouring region.
    std::size_t room = std::min(static_cast<std::size_t>(region_end - at), kLongestText - seen);
    if (std::memchr(at, 0, room)) return true;
    at += room;
    seen += room;
  }
  return false;
}

}  // namespace

const char* MappedTexts::check(const char* text) {
  if (!text) return text;
  auto key = reinterpret_cast<std::uintptr_t>(text);
  // Pointers sharing a slot evict each other, which costs only a new query.
  Entry& e = cache_[(key ^ (key >> 7)) % kEntries];
  if (e.text != text) e = Entry{text, readable_text(text)};
  return e.readable ? text : kUnmappedText;
}
