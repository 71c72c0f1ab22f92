// A shard copied a slice at a time while the shard changes between the slices, as allocating
// threads change it while a save copies the registry: every block the changes left alone is
// copied as it is, each block once, and each as it stood at some moment of the copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tracer/registry/shard_copy.h"

namespace {

unsigned int* at(std::uint32_t address) { return reinterpret_cast<unsigned int*>(std::uintptr_t(address)); }

struct Case {
  const char* name;
  unsigned changes_per_slice;   // frees and allocations between two slices
  unsigned grow_per_slice;      // of them, allocations more than frees: the table grows meanwhile
  bool again = true;            // freed blocks are followed by allocations (else the table shrinks)
  bool once = false;            // the changes after the first slice alone
};

class ShardCopyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ShardCopyTest, EachBlockOnceAsItStoodDuringTheCopy) {
  const Case c = GetParam();
  RegistryShard shard;
  std::mt19937 rng(7);
  // Every length an address was given, in order: the length is the incarnation's number.
  std::map<std::uint32_t, std::set<unsigned>> lengths;
  std::vector<std::uint32_t> live;
  std::set<std::uint32_t> touched;
  unsigned incarnation = 1;
  auto make = [&](std::uint32_t a) {
    ASSERT_TRUE(shard.renew(at(a), incarnation, nullptr, 0));
    lengths[a].insert(incarnation++);
    live.push_back(a);
  };
  std::uint32_t next_address = 0x00A00010;
  for (int i = 0; i < 6000; ++i, next_address += 8 * (1 + rng() % 8)) make(next_address);
  const std::uint32_t layout_before = shard.blocks().layout();

  std::vector<alloc_struct> out;
  ShardCopy copy(out, 0);
  unsigned slices = 0;
  for (ShardCopy::Step step = ShardCopy::Step::more; step != ShardCopy::Step::done;) {
    step = copy.step(shard);
    if (step == ShardCopy::Step::room) {
      out.reserve(out.capacity() + copy.needed());
      continue;
    }
    ++slices;
    if (c.once && slices > 1) continue;
    // Frees first, then allocations at new addresses (which may take the slots freed), then
    // about half the freed addresses allocated again: those may land further on, in a group not
    // yet copied.
    std::vector<std::uint32_t> freed;
    for (unsigned k = c.grow_per_slice; k < c.changes_per_slice && !live.empty(); ++k) {
      std::size_t i = rng() % live.size();
      std::uint32_t a = live[i];
      live[i] = live.back();
      live.pop_back();
      touched.insert(a);
      ASSERT_TRUE(shard.remove(at(a)));
      freed.push_back(a);
    }
    for (std::size_t k = 0; k < c.grow_per_slice + (c.again ? freed.size() / 2 : 0); ++k) {
      touched.insert(next_address);
      make(next_address);
      next_address += 8 * (1 + rng() % 8);
    }
    for (std::uint32_t a : freed)
      if (c.again && rng() % 2) make(a);
  }
  copy.finish();
  ASSERT_GT(slices, 2u) << "the shard was copied in slices";
  if (c.grow_per_slice || !c.again) {
    ASSERT_NE(shard.blocks().layout(), layout_before) << "the table was laid out anew during the copy";
  }

  std::set<std::uint32_t> seen;
  for (const alloc_struct& r : out) {
    std::uint32_t a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(r.address));
    EXPECT_TRUE(seen.insert(a).second) << std::hex << a << " copied twice";
    ASSERT_TRUE(lengths.count(a)) << std::hex << a << " was never allocated";
    EXPECT_TRUE(lengths[a].count(r.length)) << std::hex << a << " copied with a length it never had";
  }
  for (const auto& [a, given] : lengths)
    if (!touched.count(a)) {
      EXPECT_TRUE(seen.count(a)) << std::hex << a << " left alone but not copied";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShardCopyTest,
                         ::testing::Values(Case{"unchanged", 0, 0}, Case{"freed_and_made_again", 200, 0},
                                           Case{"growing", 300, 150},
                                           Case{"shrinking", 3500, 0, false, true}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

std::uint32_t address_of(const alloc_struct& r) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(r.address)); }

// The keys the table holds in groups [first, end).
std::vector<std::uint32_t> keys_in(const RegistryShard& shard, std::uint32_t first, std::uint32_t end) {
  std::vector<alloc_struct> rows;
  shard.copy_groups(rows, 0, first, end);
  std::vector<std::uint32_t> keys;
  for (const alloc_struct& r : rows) keys.push_back(address_of(r));
  return keys;
}

// A block copied in the first slice, freed, its slot taken by another, and made again past the
// slice (its group full): copied twice, of which the copy kept is the newer one.
TEST(ShardCopy, BlockMadeAgainInAGroupNotYetCopiedIsKeptOnceAsMadeAgain) {
  RegistryShard shard;
  for (std::uint32_t a = 0x00A00010; a < 0x00A00010 + 8 * 6000; a += 8) ASSERT_TRUE(shard.renew(at(a), 1, nullptr, 0));
  std::vector<alloc_struct> out;
  out.reserve(8000);
  ShardCopy copy(out, 0);
  ASSERT_EQ(copy.step(shard), ShardCopy::Step::more);
  const std::uint32_t last = ShardCopy::kSliceGroups - 1;   // the first slice's last group
  std::uint32_t filler = 0x10000010;
  std::uint32_t moved = 0;
  for (std::uint32_t a : keys_in(shard, last, last + 1)) {
    ASSERT_TRUE(shard.remove(at(a)));
    // Others into the group until it is full again (a key that lands elsewhere is taken out).
    for (int tries = 0; keys_in(shard, last, last + 1).size() < OpenTable<BlockRecord>::kGroupSlots && tries < 100000;
         ++tries, filler += 8) {
      ASSERT_TRUE(shard.renew(at(filler), 1, nullptr, 0));
      std::vector<std::uint32_t> in = keys_in(shard, last, last + 1);
      if (std::find(in.begin(), in.end(), filler) == in.end()) ASSERT_TRUE(shard.remove(at(filler)));
    }
    ASSERT_TRUE(shard.renew(at(a), 2, nullptr, 0));
    std::vector<std::uint32_t> later = keys_in(shard, last + 1, shard.blocks().group_count());
    if (std::find(later.begin(), later.end(), a) != later.end()) {
      moved = a;
      break;
    }
  }
  ASSERT_NE(moved, 0u) << "no key of the group could be sent past it";
  for (ShardCopy::Step step = ShardCopy::Step::more; step != ShardCopy::Step::done;)
    if ((step = copy.step(shard)) == ShardCopy::Step::room) out.reserve(out.capacity() + copy.needed());
  ASSERT_EQ(std::count_if(out.begin(), out.end(), [&](const alloc_struct& r) { return address_of(r) == moved; }), 2)
      << "copied in both places";
  copy.finish();
  auto rows = std::count_if(out.begin(), out.end(), [&](const alloc_struct& r) { return address_of(r) == moved; });
  EXPECT_EQ(rows, 1);
  for (const alloc_struct& r : out)
    if (address_of(r) == moved) EXPECT_EQ(r.length, 2u) << "the newer record is kept";
}

// Unchanged, the copy in slices is the whole-shard copy.
TEST(ShardCopy, UnchangedShardCopiesAsTheWholeCopyDoes) {
  RegistryShard shard;
  for (std::uint32_t a = 0x00A00010; a < 0x00A00010 + 8 * 5000; a += 8) ASSERT_TRUE(shard.renew(at(a), a & 0xFF, nullptr, 0));
  std::vector<alloc_struct> whole, sliced;
  shard.copy(whole, 0);
  ShardCopy copy(sliced, 0);
  for (ShardCopy::Step step = ShardCopy::Step::more; step != ShardCopy::Step::done;)
    if ((step = copy.step(shard)) == ShardCopy::Step::room) sliced.reserve(sliced.capacity() + copy.needed());
  copy.finish();
  sort_by_address(whole);
  sort_by_address(sliced);
  ASSERT_EQ(whole.size(), sliced.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(whole[i].address, sliced[i].address);
    EXPECT_EQ(whole[i].length, sliced[i].length);
  }
}

}  // namespace
