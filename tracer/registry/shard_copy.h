#pragma once
// Copies one registry shard's records a slice of groups at a time, so that the shard's lock is
// held for a slice, not for the whole shard: a save of a large registry then keeps an allocating
// thread that needs the shard waiting a few microseconds, within its spin (tracer/base/lock.h),
// instead of a whole shard's copy, long enough to send it to sleep, or much longer should the
// copying thread lose its processor meanwhile.
//
// Between two slices the shard's owners go on changing it, so each record copied is as it stood
// when its slice was taken (as the shards of a copy already are each as of their own moment):
// - a block freed after its slice was copied keeps its row; one made in a slice already copied
//   has none;
// - a block freed and made again between two slices, in a group still to be copied, is copied
//   twice: finish() keeps the later copy, its newer record;
// - keys never move but when the table is laid out anew (grown or rebuilt): then the slices copied
//   are dropped and the shard is copied again from its start; after kMostRestarts restarts it is
//   copied whole under one hold.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tracer/registry/registry.h"

class ShardCopy {
 public:
  // 960 slots: a save's longest hold of a shard, a median 35 us on a loaded machine (120 us with
  // the shard's 7000 records copied whole), within a waiter's spin.
  static constexpr std::uint32_t kSliceGroups = 64;
  static constexpr unsigned kMostRestarts = 4;

  // Appends to `out` the shard's records of generation `since` and later.
  ShardCopy(std::vector<alloc_struct>& out, unsigned since) : out_(out), since_(since), mark_(out.size()) {}

  enum class Step { more, done, room };
  // With the shard's lock held: copies the next slice (more, or done with the last), or copies
  // nothing when `out` has too little room left for it (room: grow it by needed(), outside the
  // lock, and step again). Never allocates.
  Step step(const RegistryShard& shard);
  std::size_t needed() const { return needed_; }

  // Once done, without the lock: each of the shard's blocks once.
  void finish();

 private:
  std::vector<alloc_struct>& out_;
  unsigned since_;
  std::size_t mark_;          // where the shard's rows begin in out_
  std::uint32_t next_ = 0;    // the next group to copy
  std::uint32_t layout_ = 0;  // the table's layout when the copy (re)started
  unsigned restarts_ = 0;
  bool sliced_ = false;       // the lock was let go between two slices
  std::size_t needed_ = 0;
};
