#include "tracer/base/mapped_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

const char kUnmappedText[] = "(unmapped)";

namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
// A text whose NUL is not within its first kLongestText bytes is not a name we stored, and no more
// than that is read.
constexpr std::size_t kLongestText = std::size_t{1} << 20;

bool readable_region(const void* at, MEMORY_BASIC_INFORMATION& info) {
  if (VirtualQuery(at, &info, sizeof info) != sizeof info) return false;
  return info.State == MEM_COMMIT && (info.Protect & kReadable) && !(info.Protect & PAGE_GUARD);
}

}  // namespace

// [text, its NUL] must lie within kLongestText bytes of committed readable memory; a region is
// read only as far as the bound.
bool readable_text(const char* text) {
  const char* at = text;
  std::size_t seen = 0;
  while (seen < kLongestText) {
    MEMORY_BASIC_INFORMATION info;
    if (!readable_region(at, info)) return false;
    const char* region_end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    std::size_t room = std::min(static_cast<std::size_t>(region_end - at), kLongestText - seen);
    if (std::memchr(at, 0, room)) return true;
    at += room;
    seen += room;
  }
  return false;
}

bool readable_range(const void* at, std::size_t size) {
  auto from = reinterpret_cast<std::uintptr_t>(at);
  if (size == 0) return true;
  if (from + size < from) return false;   // wraps past the top of the address space
  std::uintptr_t end = from + size;
  while (from < end) {
    MEMORY_BASIC_INFORMATION info;
    if (!readable_region(reinterpret_cast<const void*>(from), info)) return false;
    from = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (from == 0) break;   // the region ends at the top of the address space
  }
  return true;
}

bool ReadableMemory::range(const void* at, std::size_t size) {
  auto from = reinterpret_cast<std::uintptr_t>(at);
  if (known(from, size)) return true;
  MEMORY_BASIC_INFORMATION info;
  if (!readable_region(at, info)) return false;
  base_ = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
  end_ = base_ + info.RegionSize;
  if (end_ < base_) end_ = ~std::uintptr_t{0};   // a region that reaches the top of the space
  return known(from, size) || readable_range(at, size);
}

bool ReadableMemory::text(const char* text) {
  auto from = reinterpret_cast<std::uintptr_t>(text);
  if (from < base_ || from >= end_ || !range(text, 1)) return readable_text(text);
  std::size_t room = std::min<std::uintptr_t>(end_ - from, kLongestText);
  return std::memchr(text, 0, room) != nullptr || readable_text(text);
}

const char* MappedTexts::check(const char* text) {
  if (!text) return text;
  auto key = reinterpret_cast<std::uintptr_t>(text);
  Entry& e = cache_[(key ^ (key >> 7)) % kEntries];
  if (e.text != text) e = Entry{text, readable_text(text)};
  return e.readable ? text : kUnmappedText;
}
