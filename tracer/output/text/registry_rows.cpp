#include "tracer/output/text/registry_rows.h"

#include "tracer/attribution/frames/allocation_stacks.h"

#include <cstdint>
#include <cstdio>

#include "tracer/attribution/frames/site_names.h"
#include "tracer/base/mapped_text.h"
#include "tracer/registry/shard_copy.h"
#include "tracer/scan/reach_scan.h"
#include "tracer/scan/reach_text.h"
#include "tracer/state/tracer_state.h"

BlockState state_of(const alloc_struct& record) { return static_cast<BlockState>(record.state); }

namespace {
void touch_pages(void* start, std::size_t bytes) {
  auto* p = static_cast<volatile char*>(start);
  for (std::size_t i = 0; i < bytes; i += 4096) p[i] = 0;
}
}  // namespace

bool copy_records(unsigned since, std::vector<alloc_struct>& records, unsigned& generation) {
  records.clear();
  try {
    generation = tracer.generation();
    // Room taken outside the locks, so that no shard's lock is held while the copy grows (and a
    // slice's worth more, the most a slice may need).
    records.reserve(tracer.tracked_blocks() + tracer.tracked_blocks() / 8 + 64 +
                    ShardCopy::kSliceGroups * OpenTable<BlockRecord>::kGroupSlots);
    // Its pages touched now too: a first touch costs a page fault, which must not happen with a
    // shard's lock held.
    touch_pages(records.data(), records.capacity() * sizeof(alloc_struct));
    // One shard at a time, a slice of it under its lock at a time (shard_copy.h): allocating
    // threads wait at most one slice's copy.
    for (unsigned i = 0; i < TracerState::kShards; ++i) {
      ShardCopy copy(records, since);
      for (ShardCopy::Step step = ShardCopy::Step::more; step != ShardCopy::Step::done;) {
        {
          auto shard = tracer.shard(i);
          if (!shard) {
            records.clear();
            return false;
          }
          step = copy.step(*shard);
        }
        if (step == ShardCopy::Step::room) {
          records.reserve(records.capacity() + records.capacity() / 2 + copy.needed());
          touch_pages(records.data(), records.capacity() * sizeof(alloc_struct));
        }
      }
      copy.finish();
      // A copy of a million blocks takes a while, and the threads' journal lines meanwhile take
      // their chunks from the reserve, which only a take of the journal fills.
      if (i % 16 == 15) tracer.top_up_journal();
    }
  } catch (...) {
    records.clear();
    return false;
  }
  sort_by_address(records);
  tracer.top_up_journal();
  // Outside the lock: a class name is read later only if it is still mapped.
  MappedTexts texts;
  for (alloc_struct& r : records) {
    r.class_name = texts.check(r.class_name);
    r.script_name = texts.check(r.script_name);
    r.script_class = texts.check(r.script_class);
  }
  return true;
}

namespace {
// What marked the block first in the latest scan, for the held_by column.
std::string held_by_of(const alloc_struct& r) {
  ScanDetail d;
  if (static_cast<Reach>(r.reach) == Reach::unscanned || !scan_detail(r.address, d)) return "-";
  return held_by_text(d.holder_word);
}
}  // namespace

std::string registry_file_row(const alloc_struct& r, SiteNames& sites) {
  char head[16], tail[128];
  std::snprintf(head, sizeof head, "0x%08x\t", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(r.address)));
  std::snprintf(tail, sizeof tail, "\t%u\t%u\t%u\t%u\t%u\t%u\t%s\t%u.000\t", unsigned(r.added), unsigned(r.registered),
                unsigned(r.register_failed), unsigned(r.removed), r.object_id, unsigned(r.generation),
                state_name(state_of(r)), r.time);
  return head + std::to_string(r.length) + "\t" + sites.name(r.site) + "\t" + class_text(r.class_name) + tail +
         stack_text(r.stack, r.site, sites) + "\t" + class_text(r.script_name) + "\t" + class_text(r.script_class) + "\t" +
         reach_text(r) + "\t" + held_by_of(r) + "\n";
}
