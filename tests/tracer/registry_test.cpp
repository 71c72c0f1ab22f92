// The registry against an ordered map, and its memory as the population rises and falls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "tracer/registry/registry.h"

namespace {

unsigned int* at(std::uintptr_t address) { return reinterpret_cast<unsigned int*>(address); }

std::vector<std::uintptr_t> keys_of(const AllocRegistry& r) {
  std::vector<std::uintptr_t> keys;
  r.for_each([&](const alloc_struct& rec) { keys.push_back(reinterpret_cast<std::uintptr_t>(rec.address)); });
  return keys;
}

// Heap-like addresses: blocks of 16-256 bytes, 8-aligned, laid one after another.
std::vector<std::uintptr_t> heap_like_keys(std::size_t n, unsigned seed, std::uintptr_t base = 0x00A00000) {
  std::mt19937 rng(seed);
  std::vector<std::uintptr_t> keys(n);
  std::uintptr_t next = base;
  for (auto& k : keys) {
    k = next;
    next += 16 + (rng() % 241 + 7) / 8 * 8;
  }
  return keys;
}

// The table's load stays inside its bounds after every step: at most 4/5 full (its probes stay
// short; a record then costs at most 34.1 bytes right after a growth step), and at least 2/5 full
// once past its first size (so a falling population gives its memory back).
template <typename Table> void expect_load_bounds(const Table& t) {
  if (t.capacity() == 0) return;
  ASSERT_LE(5ull * t.size(), 4ull * t.capacity()) << t.size() << " in " << t.capacity();
  if (t.capacity() > Table::kFirstCapacity)
    ASSERT_GE(5ull * t.size() + 5, 2ull * t.capacity()) << t.size() << " in " << t.capacity();
}

// Whether the table of the shard holding `address` is within its upper load bound: a table that
// stopped growing fails here, long before it fills.
bool within_load(const AllocRegistry& r, std::uintptr_t address) {
  const OpenTable<BlockRecord>& t = r.shard(AllocRegistry::shard_index(at(address))).blocks();
  return 5ull * t.size() <= 4ull * t.capacity();
}

// One operation of a sequence: insert (with a length) or remove.
struct Op {
  bool insert;
  std::uintptr_t key;
};

// Sequences that take the tables through growth, shrink, wrap-around at the table's end, long
// runs of records with the same home slot, and removal in every order.
struct Sequence {
  const char* name;
  std::function<std::vector<Op>()> make;
};

std::vector<Op> inserts(const std::vector<std::uintptr_t>& keys) {
  std::vector<Op> ops;
  for (auto k : keys) ops.push_back({true, k});
  return ops;
}
std::vector<Op> removes(std::vector<std::uintptr_t> keys) {
  std::vector<Op> ops;
  for (auto k : keys) ops.push_back({false, k});
  return ops;
}
std::vector<Op> operator+(std::vector<Op> a, const std::vector<Op>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<std::uintptr_t> reversed(std::vector<std::uintptr_t> v) {
  std::reverse(v.begin(), v.end());
  return v;
}
std::vector<std::uintptr_t> shuffled(std::vector<std::uintptr_t> v, unsigned seed) {
  std::mt19937 rng(seed);
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

const Sequence kSequences[] = {
    {"grow then remove in order", [] { auto k = heap_like_keys(5000, 1); return inserts(k) + removes(k); }},
    {"grow then remove in reverse", [] { auto k = heap_like_keys(5000, 2); return inserts(k) + removes(reversed(k)); }},
    {"grow then remove shuffled, then grow again",
     [] {
       auto k = heap_like_keys(20000, 3);
       return inserts(k) + removes(shuffled(k, 4)) + inserts(shuffled(k, 5));
     }},
    {"one 64 KiB region: every record in one shard",
     [] {
       std::vector<std::uintptr_t> k;
       for (std::uintptr_t a = 0x00410000; a < 0x00420000; a += 8) k.push_back(a);
       return inserts(k) + removes(shuffled(k, 6));
     }},
    {"keys 4 GiB / capacity apart pile onto few home slots",
     [] {
       // Multiples of a large power of two hash to few distinct homes: long probe runs that wrap.
       std::vector<std::uintptr_t> k;
       for (std::uintptr_t i = 1; i < 4096; ++i) k.push_back(i << 20);
       return inserts(k) + removes(shuffled(k, 7)) + inserts(k);
     }},
    {"the top of the address space", [] { auto k = heap_like_keys(3000, 8, 0xFFFD0000); return inserts(k) + removes(k); }},
    {"random churn around a steady population",
     [] {
       std::mt19937 rng(9);
       auto k = heap_like_keys(4000, 10);
       std::vector<Op> ops;
       for (int i = 0; i < 60000; ++i) ops.push_back({rng() % 2 == 0, k[rng() % k.size()]});
       return ops;
     }},
    {"rise and fall repeated",
     [] {
       std::vector<Op> ops;
       for (unsigned round = 0; round < 4; ++round) {
         auto k = heap_like_keys(3000 << round, 11 + round);
         ops = ops + inserts(k) + removes(shuffled(k, 20 + round));
       }
       return ops;
     }},
};

// Each sequence against an ordered map: after every step the counts agree, the key's presence
// and length agree and the load bounds hold; at the end the whole contents agree.
TEST(Registry, MatchesAnOrderedMapOnEverySequence) {
  for (const Sequence& sequence : kSequences) {
    SCOPED_TRACE(sequence.name);
    AllocRegistry r;
    std::map<std::uintptr_t, unsigned> model;
    unsigned step = 0;
    for (const Op& op : sequence.make()) {
      ++step;
      RegistryShard& shard = r.shard_of(at(op.key));
      if (op.insert) {
        bool had = model.count(op.key) != 0;
        ASSERT_TRUE(shard.renew(at(op.key), step, nullptr, 0));
        model[op.key] = step;
        (void)had;
      } else {
        ASSERT_EQ(shard.remove(at(op.key)), model.erase(op.key) == 1) << step;
      }
      ASSERT_EQ(r.size(), model.size()) << step;
      const BlockRecord* found = shard.find(at(op.key));
      ASSERT_EQ(found != nullptr, model.count(op.key) == 1) << step;
      if (found) ASSERT_EQ(found->length, model[op.key]);
      expect_load_bounds(shard.blocks());
      if (HasFatalFailure()) return;
    }
    std::vector<std::uintptr_t> expected;
    for (auto& kv : model) expected.push_back(kv.first);
    EXPECT_EQ(keys_of(r), expected);
    for (auto& kv : model) ASSERT_EQ(r.find(at(kv.first))->length, kv.second);
  }
}

// A slot heap that gives its first `tables_given` tables and refuses every one after.
struct RefusingHeap {
  static inline unsigned tables_given = 0;
  static void* take_zeroed(std::size_t count, std::size_t size) {
    if (!tables_given) return nullptr;
    --tables_given;
    return std::calloc(count, size);
  }
  static void give(void* slots) { std::free(slots); }
};

// Runs `ops` on one bare table against an ordered map: after every step the counts agree and the
// step's key is held (with its last value) exactly when the map has it, and, with `every_key`, so
// is every other key; an insertion is refused only by a table with one empty slot left, whose
// heap refuses. At the end a visit of the table meets each key of the map once, with its value.
template <typename Heap>
void expect_table_follows_model(OpenTable<BlockRecord, Heap>& t, const std::vector<Op>& ops, bool heap_gives,
                                bool every_key) {
  std::map<std::uint32_t, unsigned> model;
  unsigned step = 0;
  for (const Op& op : ops) {
    ++step;
    auto key = static_cast<std::uint32_t>(op.key);
    if (op.insert) {
      bool created;
      BlockRecord* r = t.emplace(key, created);
      if (r) {
        ASSERT_EQ(created, model.count(key) == 0) << step;
        r->length = step;
        model[key] = step;
      } else {
        ASSERT_FALSE(heap_gives) << step;
        ASSERT_EQ(model.count(key), 0u) << "a held key was not found, step " << step;
        ASSERT_EQ(t.size() + 1, t.capacity()) << "refused with room to spare, step " << step;
      }
    } else {
      ASSERT_EQ(t.remove(key), model.erase(key) == 1) << step;
    }
    ASSERT_EQ(t.size(), model.size()) << step;
    if (t.capacity()) ASSERT_LT(t.size(), t.capacity()) << "the last empty slot was taken, step " << step;
    const BlockRecord* found = t.find(key);
    ASSERT_EQ(found != nullptr, model.count(key) == 1) << step;
    if (found) ASSERT_EQ(found->length, model[key]) << step;
    if (heap_gives) expect_load_bounds(t);
    if (every_key)
      for (auto& kv : model) ASSERT_NE(t.find(kv.first), nullptr) << "key " << kv.first << " lost at step " << step;
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::map<std::uint32_t, unsigned> visited;
  t.for_each([&](std::uint32_t k, const BlockRecord& b) { EXPECT_TRUE(visited.emplace(k, b.length).second) << k; });
  EXPECT_EQ(visited, model);
  for (auto& kv : model) {
    const BlockRecord* found = t.find(kv.first);
    ASSERT_NE(found, nullptr) << kv.first;
    EXPECT_EQ(found->length, kv.second);
  }
}

// The same sequences on one bare table, which then holds all their keys (up to 20,000), through
// every size and load it takes on the way up and down.
TEST(Registry, OneTableMatchesAnOrderedMapOnEverySequence) {
  for (const Sequence& sequence : kSequences) {
    SCOPED_TRACE(sequence.name);
    OpenTable<BlockRecord> t;
    expect_table_follows_model(t, sequence.make(), true, false);
    if (HasFatalFailure()) return;
  }
}

// A table the heap will not grow, held full by churn: keys pass most groups on their way to later
// ones, removals empty slots inside those chains, and a lookup for an absent key may find no group
// that nothing passed, so it must stop after one round. Every held key is looked up after every
// step.
TEST(Registry, FullTableTheHeapWillNotGrowMatchesAnOrderedMapUnderChurn) {
  for (unsigned tables : {1u, 3u, 6u}) {
    SCOPED_TRACE(tables);
    RefusingHeap::tables_given = tables;
    OpenTable<BlockRecord, RefusingHeap> t;
    std::mt19937 rng(30 + tables);
    auto keys = heap_like_keys(400, 31 + tables);
    std::vector<Op> ops = inserts(keys);
    for (int i = 0; i < 6000; ++i) ops.push_back({rng() % 2 == 0, keys[rng() % keys.size()]});
    expect_table_follows_model(t, ops, false, true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(t.size() + 1, t.capacity());
  }
}

// A table the heap will not grow fills to one slot short of its capacity and then refuses new
// keys: every later miss (a lookup, a removal, an insertion) still ends, and the records it holds
// stay found. Checked before each probe, so a table that took its last slot fails here; once the
// heap gives again, it grows.
TEST(Registry, TableTheHeapWillNotGrowKeepsAnEmptySlot) {
  for (unsigned tables : {0u, 1u, 2u}) {
    SCOPED_TRACE(tables);
    RefusingHeap::tables_given = tables;
    OpenTable<BlockRecord, RefusingHeap> t;
    auto keys = heap_like_keys(200, 14 + tables);
    std::size_t stored = 0, refused = 0;
    for (auto k : keys) {
      bool created = true;
      BlockRecord* r = t.emplace(static_cast<std::uint32_t>(k), created);
      ASSERT_EQ(r != nullptr, created);
      if (r) ++stored;
      else ++refused;
      ASSERT_EQ(t.size(), stored);
      if (t.capacity()) {
        ASSERT_LT(t.size(), t.capacity()) << "the last empty slot was taken";
      }
    }
    EXPECT_NE(refused, 0u);
    EXPECT_EQ(t.capacity() ? t.capacity() - 1 : 0u, stored);
    bool created;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto k = static_cast<std::uint32_t>(keys[i]);
      ASSERT_EQ(t.find(k) != nullptr, i < stored) << i;
      ASSERT_EQ(t.emplace(k, created) != nullptr, i < stored) << i;   // a held key is still found
      ASSERT_FALSE(created);
    }
    EXPECT_FALSE(t.remove(1));
    if (!stored) {   // not even a first table: nothing held, nothing probed
      EXPECT_EQ(t.capacity(), 0u);
      continue;
    }
    ASSERT_TRUE(t.remove(static_cast<std::uint32_t>(keys[0])));   // room for one again
    ASSERT_NE(t.emplace(static_cast<std::uint32_t>(keys[stored]), created), nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(t.emplace(static_cast<std::uint32_t>(keys[stored + 1]), created), nullptr);
    RefusingHeap::tables_given = 1;
    ASSERT_NE(t.emplace(static_cast<std::uint32_t>(keys[stored + 1]), created), nullptr);
    EXPECT_GT(t.capacity(), stored + 1);
  }
}

TEST(Registry, LookupNeverAddsAnEntry) {
  AllocRegistry r;
  EXPECT_EQ(r.find(at(0x00401000)), nullptr);
  EXPECT_FALSE(r.remove(at(0x00401000)));
  EXPECT_FALSE(r.remove(nullptr));
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(r.memory_bytes(), 0u);   // not even a table was made
  bool created;
  r.emplace(at(0x00401000), 16, created);
  EXPECT_EQ(r.find(at(0x00401008)), nullptr);   // a neighbour
  EXPECT_EQ(r.object(at(0x00401000)), nullptr);   // a block has no object fields until asked
  EXPECT_EQ(r.size(), 1u);
}

// A new allocation at an address still held starts the block fresh: flags and object fields
// of the old one are forgotten.
TEST(Registry, RenewStartsTheBlockFresh) {
  AllocRegistry r;
  RegistryShard& s = r.shard_of(at(0x12345678));
  ASSERT_TRUE(s.renew(at(0x12345678), 64, at(0x401000), 3));
  BlockRecord* b = s.find(at(0x12345678));
  b->added = true;
  b->registered = true;
  ObjectRecord* o = s.emplace_object(at(0x12345678));
  o->class_name = ".?AVX@@";
  o->object_id = 9;
  ASSERT_TRUE(s.renew(at(0x12345678), 128, at(0x402000), 4));
  auto row = r.row(at(0x12345678));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->length, 128u);
  EXPECT_EQ(row->site, at(0x402000));
  EXPECT_EQ(row->generation, 4u);
  EXPECT_FALSE(row->added || row->registered || row->register_failed || row->removed);
  EXPECT_EQ(row->class_name, nullptr);
  EXPECT_EQ(row->object_id, 0u);
  EXPECT_EQ(s.object(at(0x12345678)), nullptr);
  EXPECT_EQ(r.size(), 1u);
  EXPECT_TRUE(s.remove(at(0x12345678)));
  EXPECT_FALSE(r.row(at(0x12345678)));
}

// Object fields live beside the block and go with it.
TEST(Registry, ObjectFieldsGoWithTheirBlock) {
  AllocRegistry r;
  auto keys = heap_like_keys(3000, 12);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    RegistryShard& s = r.shard_of(at(keys[i]));
    ASSERT_TRUE(s.renew(at(keys[i]), static_cast<unsigned>(i), nullptr, 0));
    ASSERT_TRUE(within_load(r, keys[i])) << i;
    if (i % 3) continue;
    s.find(at(keys[i]))->added = true;
    s.emplace_object(at(keys[i]))->object_id = static_cast<unsigned>(i * 7);
  }
  for (std::size_t i = 0; i < keys.size(); i += 2) ASSERT_TRUE(r.remove(at(keys[i])));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto row = r.row(at(keys[i]));
    ASSERT_EQ(bool(row), i % 2 == 1);
    if (!row) {
      ASSERT_EQ(r.object(at(keys[i])), nullptr);
      continue;
    }
    EXPECT_EQ(row->length, i);
    EXPECT_EQ(row->object_id, i % 3 ? 0u : i * 7);
    EXPECT_EQ(bool(row->added), i % 3 == 0);
  }
}

// A record takes the generation current when it is created; a mark does not touch older ones.
TEST(Registry, GenerationsFollowTheMark) {
  AllocRegistry r;
  bool created;
  EXPECT_EQ(r.generation(), 0u);
  BlockRecord* before = r.emplace(at(0x00401000), 8, created);
  EXPECT_EQ(before->generation, 0u);
  EXPECT_EQ(before->site, nullptr);
  EXPECT_EQ(before->stack, 0u);
  EXPECT_EQ(before->time, 0u);
  EXPECT_EQ(r.mark(), 1u);
  EXPECT_EQ(r.mark(), 2u);
  EXPECT_EQ(r.emplace(at(0x00402000), 8, created)->generation, 2u);
  EXPECT_EQ(r.emplace(at(0x00401000), 8, created)->generation, 0u);   // already there
  r.clear();
  EXPECT_EQ(r.generation(), 0u);
  // The counter stops at the largest number the record holds instead of wrapping to 0.
  while (r.generation() < AllocRegistry::kMaxGeneration) r.mark();
  EXPECT_EQ(r.mark(), AllocRegistry::kMaxGeneration);
  EXPECT_EQ(r.emplace(at(0x00401000), 8, created)->generation, AllocRegistry::kMaxGeneration);
}

TEST(Registry, RowsAscendByUnsignedAddress) {
  AllocRegistry r;
  bool created;
  std::vector<std::uintptr_t> keys = {0xFFFFFFF8, 0x00000010, 0x80000000, 0x00000018,
                                      0x00010000, 0x000000F0, 0x7FFFFFFC, 0x00000100};
  for (auto k : keys) r.emplace(at(k), 1, created);
  std::vector<std::uintptr_t> expected = keys;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys_of(r), expected);
}

// ---- memory

// What the live records need: a registry freshly built from exactly them.
std::size_t fresh_bytes(const std::vector<std::uintptr_t>& keys) {
  AllocRegistry fresh;
  bool created;
  for (auto k : keys) fresh.emplace(at(k), 8, created);
  return fresh.memory_bytes();
}

// At most 40 bytes a tracked block at 1k, 100k and 1M blocks, at every step of the way up
// (right after each growth step included).
TEST(RegistryMemory, AtMostFortyBytesABlockOnTheWayUp) {
  auto keys = heap_like_keys(1000000, 13);
  AllocRegistry r;
  bool created;
  double worst_past_1k = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    r.emplace(at(keys[i]), 8, created);
    ASSERT_TRUE(within_load(r, keys[i])) << i;
    std::size_t n = i + 1;
    if (n >= 1000 && (n < 2000 || n % 97 == 0 || n == keys.size()))
      worst_past_1k = std::max(worst_past_1k, double(r.memory_bytes()) / n);
  }
  EXPECT_LE(worst_past_1k, 40.0);
}

// Memory follows the population down: within 2.5 times what a fresh registry of the survivors
// needs (the table is rebuilt once it falls below 2/5 full), and a fixed part for the shards'
// smallest tables.
TEST(RegistryMemory, ComesBackAsThePopulationFalls) {
  auto keys = heap_like_keys(1000000, 3);
  AllocRegistry r;
  bool created;
  for (auto k : keys) {
    r.emplace(at(k), 8, created);
    ASSERT_TRUE(within_load(r, k)) << k;
  }
  std::size_t full = r.memory_bytes();
  EXPECT_GT(full, sizeof(BlockRecord) * 1000000);

  const std::size_t kFixed = AllocRegistry::kShards * OpenTable<BlockRecord>::bytes_for(1);   // one group each
  std::mt19937 rng(5);
  std::shuffle(keys.begin(), keys.end(), rng);
  std::vector<std::uintptr_t> kept(keys.begin(), keys.begin() + 100000);
  for (std::size_t i = kept.size(); i < keys.size(); ++i) ASSERT_TRUE(r.remove(at(keys[i])));
  ASSERT_EQ(r.size(), kept.size());
  EXPECT_LE(r.memory_bytes(), fresh_bytes(kept) * 5 / 2 + kFixed) << "full: " << full;
  for (auto k : kept) ASSERT_NE(r.find(at(k)), nullptr);   // the records survived any moving

  for (auto k : kept) ASSERT_TRUE(r.remove(at(k)));
  EXPECT_EQ(r.size(), 0u);
  EXPECT_LE(r.memory_bytes(), kFixed);

  for (std::size_t i = 0; i < 1000; ++i) ASSERT_NE(r.emplace(at(keys[i]), 8, created), nullptr);
  EXPECT_EQ(r.size(), 1000u);
  r.clear();
  EXPECT_EQ(r.memory_bytes(), 0u);
}

}  // namespace
