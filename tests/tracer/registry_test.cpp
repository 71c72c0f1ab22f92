#include <gtest/gtest.h>

#include <cstdint>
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
