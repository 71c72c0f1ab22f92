#include "tracer/scan/scan_space.h"

#include <cstring>

#include "tracer/base/heap.h"

namespace {

constexpr std::size_t kRangeRoom = 65536;    // readable ranges of the memory map
constexpr std::size_t kThreadRoom = 1024;
constexpr std::size_t kBaseRoom = 8192;      // allocation bases that are no roots

template <typename T> T* take(std::size_t count) {
  void* block = tracer_heap_take(count * sizeof(T) + 1);
  if (!block) return nullptr;
  // Touched now: a first touch inside the pause would be a page fault the system serves, but
  // nothing else, so this is for the pause's length, not its safety.
  auto* bytes = static_cast<volatile char*>(block);
  for (std::size_t i = 0; i < count * sizeof(T); i += 4096) bytes[i] = 0;
  return static_cast<T*>(block);
}

}  // namespace

bool ScanSpace::reserve(std::size_t room) {
  release();
  block_room = room;
  range_room = kRangeRoom;
  thread_room = kThreadRoom;
  base_room = kBaseRoom;
  // The page index has at most one entry per block, and a few spare (page_shift is chosen so).
  page_room = room + 1026;
  blocks = take<ScanBlock>(room);
  flags = take<std::uint8_t>(room);
  holder = take<std::uint32_t>(room);
  work = take<std::uint32_t>(room);
  pages = take<std::uint32_t>(page_room);
  readable = take<ScanRange>(range_room);
  threads = take<ScanThread>(thread_room);
  excluded = take<void*>(base_room);
  cut_room = 2 * thread_room + 8;
  cuts = take<ScanRange>(cut_room);
  if (blocks && flags && holder && work && pages && readable && threads && excluded && cuts) return true;
  release();
  return false;
}

void ScanSpace::release() {
  tracer_heap_give(blocks);
  tracer_heap_give(flags);
  tracer_heap_give(holder);
  tracer_heap_give(work);
  tracer_heap_give(pages);
  tracer_heap_give(readable);
  tracer_heap_give(threads);
  tracer_heap_give(excluded);
  tracer_heap_give(cuts);
  *this = ScanSpace{};
}

void ScanSpace::index_pages() {
  if (!count) {
    low = span = 0;
    return;
  }
  low = blocks[0].start;
  std::uint32_t high = low;
  for (std::size_t i = 0; i < count; ++i)
    if (blocks[i].end > high) high = blocks[i].end;
  span = high - low;
  page_shift = 12;
  while (page_shift < 31 && (std::size_t(span) >> page_shift) + 2 > page_room) ++page_shift;
  std::size_t page_count = (std::size_t(span) >> page_shift) + 2;
  std::size_t b = 0;
  for (std::size_t k = 0; k < page_count; ++k) {
    std::uint64_t page_start = std::uint64_t(low) + (std::uint64_t(k) << page_shift);
    while (b < count && blocks[b].start < page_start) ++b;
    pages[k] = static_cast<std::uint32_t>(b);
  }
}

long ScanSpace::find(std::uint32_t address) const {
  std::uint32_t offset = address - low;
  if (offset >= span) return -1;
  std::size_t k = offset >> page_shift;
  // The holder is the last block starting at or before the address: among those starting in its
  // page, or else the last one before the page.
  std::size_t lo = pages[k], hi = pages[k + 1];
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (blocks[mid].start <= address) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) return -1;
  const ScanBlock& b = blocks[lo - 1];
  return address < b.end ? static_cast<long>(lo - 1) : -1;
}

std::uint32_t ScanSpace::readable_until(std::uint32_t address) const {
  std::size_t lo = 0, hi = ranges;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (readable[mid].begin <= address) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 0) return address;
  const ScanRange& r = readable[lo - 1];
  return address < r.end ? r.end : address;
}

void ScanSpace::consider(std::uint32_t word, std::uint32_t at) {
  long i = find(word);
  if (i < 0) return;
  std::uint8_t& f = flags[i];
  if (!(f & kMarked)) {
    f |= kMarked;
    holder[i] = at;
    work[work_count++] = static_cast<std::uint32_t>(i);
  }
  if (word == blocks[i].start) f |= kByStart;
}

void ScanSpace::mark_words(const std::uint32_t* words, std::size_t n, std::uint32_t first_address) {
  for (std::size_t i = 0; i < n; ++i)
    if (words[i] - low < span) consider(words[i], first_address + 4 * static_cast<std::uint32_t>(i));
}

void ScanSpace::mark_span(std::uint32_t begin, std::uint32_t end) {
  begin = (begin + 3) & ~3u;
  end &= ~3u;
  if (begin >= end) return;
  // The first block that may lie in the span: one starting before it may cover its start.
  std::size_t lo = 0, hi = count;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (blocks[mid].start < begin) lo = mid + 1;
    else hi = mid;
  }
  std::size_t i = lo;
  if (i > 0 && blocks[i - 1].end > begin) begin = (blocks[i - 1].end + 3) & ~3u;
  while (begin < end) {
    std::uint32_t next = i < count ? blocks[i].start : 0xFFFFFFFFu;
    std::uint32_t gap_end = next < end ? (next & ~3u) : end;
    if (gap_end > begin) {
      root_bytes += gap_end - begin;
      mark_words(reinterpret_cast<const std::uint32_t*>(begin), (gap_end - begin) / 4, begin);
    }
    if (next >= end) break;
    std::uint32_t after = (blocks[i].end + 3) & ~3u;
    if (after > begin) begin = after;
    ++i;
  }
}

void ScanSpace::read_block(std::size_t index, long leader) {
  std::uint32_t start = blocks[index].start & ~3u, end = blocks[index].end;
  // A block whose memory is no longer readable (released behind the hooks' back) is read as far
  // as it is.
  std::uint32_t until = readable_until(start);
  if (until < end) end = until;
  end &= ~3u;
  if (end <= start) return;
  marked_bytes += end - start;
  const auto* words = reinterpret_cast<const std::uint32_t*>(start);
  std::size_t n = (end - start) / 4;
  if (leader < 0) {
    mark_words(words, n, start);
    return;
  }
  for (std::size_t w = 0; w < n; ++w) {
    if (words[w] - low >= span) continue;
    long j = find(words[w]);
    if (j < 0 || static_cast<std::size_t>(j) == index || j == leader) continue;
    std::uint8_t& f = flags[j];
    if (f & (kMarked | kClaimed)) continue;
    holder[j] = start + 4 * static_cast<std::uint32_t>(w);
    if (f & kLeader) {
      // An earlier group's first block, reached from this group: it joins it, and its own blocks
      // are claimed already.
      f = static_cast<std::uint8_t>((f & ~kLeader) | kClaimed);
      continue;
    }
    f |= kClaimed;
    work[work_count++] = static_cast<std::uint32_t>(j);
  }
}

void ScanSpace::mark_closure() {
  while (work_count) read_block(work[--work_count], -1);
}

void ScanSpace::mark_lost() {
  for (std::size_t i = 0; i < count; ++i) {
    if (flags[i] & (kMarked | kClaimed | kLeader)) continue;
    flags[i] |= kLeader;
    holder[i] = 0;
    work_count = 0;
    read_block(i, static_cast<long>(i));
    while (work_count) read_block(work[--work_count], static_cast<long>(i));
  }
}
