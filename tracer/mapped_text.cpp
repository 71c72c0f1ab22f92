#include "tracer/mapped_text.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

const char kUnmappedText[] = "(unmapped)";

namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
// A decorated class name is short; a longer run without a NUL is not a name we stored.
constexpr std::size_t kLongestText = 4096;

// Whether [text, its NUL] lies in committed readable regions, asked of the system region by region.
bool readable_through_nul(const char* text) {
  const char* at = text;
  while (static_cast<std::size_t>(at - text) < kLongestText) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(at, &info, sizeof info) != sizeof info) return false;
    if (info.State != MEM_COMMIT || !(info.Protect & kReadable) || (info.Protect & PAGE_GUARD)) return false;
    const char* region_end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
    std::size_t room = static_cast<std::size_t>(region_end - at);
    if (std::memchr(at, 0, room)) return true;
    at = region_end;
  }
  return false;
}

}  // namespace

const char* MappedTexts::check(const char* text) {
  if (!text) return text;
  auto key = reinterpret_cast<std::uintptr_t>(text);
  Entry& e = cache_[(key ^ (key >> 7)) % kEntries];
  if (e.text != text) e = Entry{text, readable_through_nul(text)};
  return e.readable ? text : kUnmappedText;
}
