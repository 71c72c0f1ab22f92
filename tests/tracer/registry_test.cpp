#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "tracer/registry.h"

namespace {

unsigned int* at(std::uintptr_t address) { return reinterpret_cast<unsigned int*>(address); }

std::vector<std::uintptr_t> keys_of(const AllocRegistry& r) {
  std::vector<std::uintptr_t> keys;
  r.for_each([&](const alloc_struct& rec) { keys.push_back(reinterpret_cast<std::uintptr_t>(rec.address)); });
  return keys;
}

TEST(Registry, LookupNeverAddsAnEntry) {
  AllocRegistry* r = new AllocRegistry;
  EXPECT_EQ(r->find(at(0x00401000)), nullptr);
  EXPECT_FALSE(r->remove(at(0x00401000)));
  EXPECT_FALSE(r->remove(nullptr));
  EXPECT_EQ(r->size(), 0u);
  EXPECT_EQ(r->memory_bytes(), 0u);   // not even a table was made
  bool created;
  r->emplace(at(0x00401000), 16, created);
  EXPECT_EQ(r->find(at(0x00401008)), nullptr);   // a neighbour in the same slot
  EXPECT_EQ(r->find(at(0x00400FF8)), nullptr);
  EXPECT_EQ(r->size(), 1u);
  delete r;
}

TEST(Registry, NewRecordAndReusedAddress) {
  AllocRegistry r;
  bool created = false;
  alloc_struct* rec = r.emplace(at(0x12345678), 64, created);
  ASSERT_NE(rec, nullptr);
  EXPECT_TRUE(created);
  EXPECT_EQ(rec->address, at(0x12345678));
  EXPECT_EQ(rec->length, 64u);
  EXPECT_EQ(rec->object_id, 0u);
  EXPECT_FALSE(rec->added || rec->registered || rec->register_failed || rec->removed);

  rec->added = true;
  rec->object_id = 9;
  alloc_struct* again = r.emplace(at(0x12345678), 128, created);
  EXPECT_FALSE(created);
  EXPECT_EQ(again, rec);
  EXPECT_TRUE(again->added);          // the caller replaces only the length
  EXPECT_EQ(again->object_id, 9u);
  EXPECT_EQ(r.size(), 1u);

  EXPECT_TRUE(r.remove(at(0x12345678)));
  EXPECT_EQ(r.find(at(0x12345678)), nullptr);
  EXPECT_FALSE(r.remove(at(0x12345678)));
  EXPECT_EQ(r.size(), 0u);
}

// A record takes the generation current when it is created; a mark does not touch older ones.
TEST(Registry, GenerationsFollowTheMark) {
  AllocRegistry r;
  bool created;
  EXPECT_EQ(r.generation(), 0u);
  alloc_struct* before = r.emplace(at(0x00401000), 8, created);
  EXPECT_EQ(before->generation, 0u);
  EXPECT_EQ(before->site, nullptr);
  EXPECT_EQ(before->class_name, nullptr);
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

TEST(Registry, OrderedByUnsignedAddress) {
  AllocRegistry r;
  bool created;
  // Same slot, same leaf, other leaves, other directories, the top of the address space.
  std::vector<std::uintptr_t> keys = {0xFFFFFFF8, 0x00000010, 0x80000000, 0x00000018,
                                      0x00010000, 0x000000F0, 0x7FFFFFFC, 0x00000100};
  for (auto k : keys) r.emplace(at(k), 1, created);
  std::vector<std::uintptr_t> expected = {0x00000010, 0x00000018, 0x000000F0, 0x00000100,
                                          0x00010000, 0x7FFFFFFC, 0x80000000, 0xFFFFFFF8};
  EXPECT_EQ(keys_of(r), expected);
  for (auto k : keys) EXPECT_NE(r.find(at(k)), nullptr) << std::hex << k;
}

// Random inserts and removals, checked against an ordered map after every step.
TEST(Registry, MatchesAnOrderedMapUnderRandomWork) {
  AllocRegistry r;
  std::map<std::uintptr_t, unsigned> reference;
  std::mt19937 rng(7);
  // Dense keys in a few regions, so slots hold chains of several records.
  auto random_key = [&] {
    static const std::uintptr_t bases[] = {0x00400000, 0x00A10000, 0x7FFE0000, 0xC0000000};
    return bases[rng() % 4] + (rng() % 4096) * 4;
  };
  for (int step = 0; step < 200000; ++step) {
    std::uintptr_t k = random_key();
    if (rng() % 3) {
      bool created;
      alloc_struct* rec = r.emplace(at(k), step, created);
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(created, reference.count(k) == 0);
      if (created) reference[k] = step;
      EXPECT_EQ(rec->length, reference[k]);
    } else {
      EXPECT_EQ(r.remove(at(k)), reference.erase(k) == 1);
    }
    ASSERT_EQ(r.size(), reference.size());
  }
  std::vector<std::uintptr_t> expected;
  for (auto& kv : reference) expected.push_back(kv.first);
  EXPECT_EQ(keys_of(r), expected);
}

TEST(Registry, ClearFreesEverythingAndStaysUsable) {
  AllocRegistry r;
  bool created;
  for (std::uintptr_t k = 0x01000000; k < 0x01000000 + 100000 * 32; k += 32) r.emplace(at(k), 8, created);
  EXPECT_EQ(r.size(), 100000u);
  EXPECT_GT(r.memory_bytes(), 0u);
  r.clear();
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(r.memory_bytes(), 0u);
  EXPECT_EQ(r.find(at(0x01000000)), nullptr);
  EXPECT_NE(r.emplace(at(0x01000000), 8, created), nullptr);
}

}  // namespace

namespace {

// Heap-like addresses: blocks of 16-256 bytes, 8-aligned, laid one after another.
std::vector<std::uintptr_t> heap_like_keys(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uintptr_t> keys(n);
  std::uintptr_t next = 0x00A00000;
  for (auto& k : keys) {
    k = next;
    next += 16 + (rng() % 241 + 7) / 8 * 8;
  }
  return keys;
}

// What the live records need: a registry freshly built from exactly them.
std::size_t fresh_bytes(const std::vector<std::uintptr_t>& keys) {
  AllocRegistry fresh;
  bool created;
  for (auto k : keys) fresh.emplace(at(k), 8, created);
  return fresh.memory_bytes();
}

// Memory held may be at most twice what the live records need plus a fixed 256 KiB: room for the
// few spare tables and partly used slabs that spare the hot path from allocating and freeing at
// every boundary, far below the tens of MB that a million records take.
constexpr std::size_t kFixedSlack = 256 * 1024;

TEST(RegistryMemory, ComesBackAsThePopulationFalls) {
  auto keys = heap_like_keys(1000000, 3);
  AllocRegistry r;
  bool created;
  for (auto k : keys) r.emplace(at(k), 8, created);
  std::size_t full = r.memory_bytes();
  EXPECT_GT(full, 24u * 1000000);

  // Random nine in ten go: the survivors are spread thinly over every slab and leaf.
  std::mt19937 rng(5);
  std::shuffle(keys.begin(), keys.end(), rng);
  std::vector<std::uintptr_t> kept(keys.begin(), keys.begin() + 100000);
  for (std::size_t i = kept.size(); i < keys.size(); ++i) ASSERT_TRUE(r.remove(at(keys[i])));
  ASSERT_EQ(r.size(), kept.size());
  EXPECT_LE(r.memory_bytes(), 2 * fresh_bytes(kept) + kFixedSlack) << "full: " << full;
  for (auto k : kept) ASSERT_NE(r.find(at(k)), nullptr);   // the records survived any moving

  for (auto k : kept) ASSERT_TRUE(r.remove(at(k)));
  EXPECT_EQ(r.size(), 0u);
  EXPECT_LE(r.memory_bytes(), kFixedSlack);

  // And the registry works as before afterwards.
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_NE(r.emplace(at(keys[i]), 8, created), nullptr);
  EXPECT_EQ(r.size(), 1000u);
}

// Records that survive a shrink keep every field, and their order.
TEST(RegistryMemory, ShrinkingKeepsRecordsWhole) {
  auto keys = heap_like_keys(20000, 9);
  AllocRegistry r;
  bool created;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    alloc_struct* rec = r.emplace(at(keys[i]), static_cast<unsigned>(i), created);
    rec->object_id = static_cast<unsigned>(i * 3);
    rec->added = i % 2;
    rec->removed = i % 3 == 0;
  }
  std::vector<std::uintptr_t> kept;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i % 50 == 0) kept.push_back(keys[i]);
    else ASSERT_TRUE(r.remove(at(keys[i])));
  }
  EXPECT_EQ(keys_of(r), kept);
  for (std::size_t i = 0; i < keys.size(); i += 50) {
    const alloc_struct* rec = r.find(at(keys[i]));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->length, i);
    EXPECT_EQ(rec->object_id, i * 3);
    EXPECT_EQ(bool(rec->added), i % 2 == 1);
    EXPECT_EQ(bool(rec->removed), i % 3 == 0);
  }
}

}  // namespace
