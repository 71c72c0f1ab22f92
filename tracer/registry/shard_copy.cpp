/*
 * Walks a shard's groups in slices, appending joined rows after mark_ until step returns done;
 * finish then sorts those rows and drops the older of two copies. A changed table layout sends the
 * walk back to group 0.
 */
#include "tracer/registry/shard_copy.h"

#include <algorithm>

ShardCopy::Step ShardCopy::step(const RegistryShard& shard) {
  const OpenTable<BlockRecord>& table = shard.blocks();
  if (next_ && table.layout() != layout_) {
    out_.resize(mark_);
    next_ = 0;
    ++restarts_;
  }
  std::uint32_t groups = table.group_count();
  // With 150 groups the slices end at 64, 128 and 150.
  std::uint32_t end = restarts_ >= kMostRestarts || groups - next_ <= kSliceGroups ? groups : next_ + kSliceGroups;
  std::size_t most = std::min<std::size_t>(std::size_t(end - next_) * OpenTable<BlockRecord>::kGroupSlots, shard.size());
  // Checked before copying, so push_back never reallocates under the lock and next_ stays put for
  // the retry.
  if (out_.capacity() - out_.size() < most) {
    needed_ = most;
    return Step::room;
  }
  if (!next_) layout_ = table.layout();
  else sliced_ = true;
  shard.copy_groups(out_, since_, next_, end);
  next_ = end;
  return next_ == groups ? Step::done : Step::more;
}

void ShardCopy::finish() {
  if (!sliced_) return;
  auto first = out_.begin() + static_cast<std::ptrdiff_t>(mark_);
  // Stable: of two copies of one block, the later stays the later.
  std::stable_sort(first, out_.end(), [](const alloc_struct& a, const alloc_struct& b) {
    return reinterpret_cast<std::uintptr_t>(a.address) < reinterpret_cast<std::uintptr_t>(b.address);
  });
  auto kept = first;
  for (auto at = first; at != out_.end(); ++at) {
    if (at + 1 != out_.end() && (at + 1)->address == at->address) continue;   // a later copy follows
    *kept++ = *at;
  }
  out_.erase(kept, out_.end());
}
