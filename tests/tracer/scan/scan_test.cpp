// The reachability scan: its marking on a hand-made snapshot (lost, held by lost, held, interior,
// a lost cycle), and a scan the plug-in's heap refuses, which says so and changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tracer/plugin_heap.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/scan/reach_scan.h"
#include "tracer/scan/scan_space.h"

namespace {

// A snapshot of blocks laid out in `memory`, each `kBlock` bytes, read by the marking as the
// pause reads the game's memory.
constexpr std::uint32_t kBlock = 16;
constexpr std::size_t kBlocks = 8;

struct Case {
  const char* name;
  // Pointers planted: from block `from` (-1: the roots) word `word` to block `to` at byte `at`.
  struct Pointer {
    int from, word, to, at;
  };
  std::vector<Pointer> pointers;
  const char* expected;   // per block: H held, I held (interior), L lost, B lost held by lost
};

const Case kCases[] = {
    {"nothing points: all lost", {}, "LLLLLLLL"},
    {"a root holds one", {{-1, 0, 2, 0}}, "LLHLLLLL"},
    {"a root's pointer into the middle", {{-1, 0, 3, 8}}, "LLLILLLL"},
    {"middle and start: held", {{-1, 0, 3, 8}, {-1, 1, 3, 0}}, "LLLHLLLL"},
    {"held carries on", {{-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 2, 4}}, "HHILLLLL"},
    {"a dropped chain: head lost, tail held by lost", {{4, 0, 5, 0}, {5, 0, 6, 0}}, "LLLLLBBL"},
    {"a lost cycle: the first met lost, the rest held by lost", {{1, 0, 2, 0}, {2, 0, 1, 0}}, "LLBLLLLL"},
    {"a lost block pointing to itself stays lost", {{3, 1, 3, 0}}, "LLLLLLLL"},
    {"an earlier lost group reached from a later one joins it", {{1, 0, 2, 0}, {5, 0, 1, 0}}, "LBBLLLLL"},
    {"a pointer just past a block holds nothing", {{-1, 0, 7, 16}}, "LLLLLLLL"},
};

}  // namespace

TEST(ScanMarking, TableOfCases) {
  for (const Case& c : kCases) {
    alignas(16) static std::uint32_t memory[kBlocks * kBlock / 4 + 4];
    std::uint32_t roots[4] = {};
    std::fill(std::begin(memory), std::end(memory), 0u);
    auto base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(memory));
    ScanSpace s;
    ASSERT_TRUE(s.reserve(kBlocks)) << c.name;
    for (std::size_t i = 0; i < kBlocks; ++i)
      s.blocks[i] = ScanBlock{base + std::uint32_t(i) * kBlock, base + std::uint32_t(i + 1) * kBlock, nullptr};
    // The one readable range: the blocks' memory.
    s.readable[0] = ScanRange{base, base + kBlocks * kBlock};
    s.ranges = 1;
    s.count = kBlocks;
    std::fill(s.flags, s.flags + kBlocks, 0);
    s.index_pages();
    for (const Case::Pointer& p : c.pointers) {
      std::uint32_t target = base + std::uint32_t(p.to) * kBlock + std::uint32_t(p.at);
      if (p.from < 0) roots[p.word] = target;
      else memory[(p.from * kBlock) / 4 + p.word] = target;
    }
    s.mark_words(roots, 4, 0x1000);
    s.mark_closure();
    s.mark_lost();
    std::string got;
    for (std::size_t i = 0; i < kBlocks; ++i) {
      std::uint8_t f = s.flags[i];
      got += (f & kMarked) ? ((f & kByStart) ? 'H' : 'I') : (f & kClaimed) ? 'B' : 'L';
    }
    EXPECT_EQ(got, c.expected) << c.name;
    s.release();
  }
}

class ScanRefusal : public TracerTest {};

TEST_F(ScanRefusal, ARefusedSnapshotSaysSoAndChangesNothing) {
  static unsigned int blocks[4][8];
  for (auto& b : blocks) track(b, sizeof b);
  const char* argv[] = {"objectRegistryScan", "0"};
  printed.clear();
  ASSERT_GT(TS_scan(0, 2, argv) + 1, 0);
  ASSERT_TRUE(scan_made());
  std::vector<unsigned> reach_before;
  std::vector<std::uint32_t> holder_before;
  for (auto& b : blocks) {
    reach_before.push_back(tracked(b)->reach);
    ScanDetail d;
    ASSERT_TRUE(scan_detail(b, d));
    holder_before.push_back(d.holder_word);
  }
  ASSERT_NE(reach_before[0], static_cast<unsigned>(Reach::unscanned));

  // A block allocated since, then a scan whose snapshot the heap refuses.
  static unsigned int later[8];
  track(later, sizeof later);
  printed.clear();
  refuse_allocation = [](std::size_t size) { return size >= 4096; };   // the snapshot, not a printed line
  int result = TS_scan(0, 2, argv);
  refuse_allocation = nullptr;
  EXPECT_EQ(result, 0);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], "objectRegistryScan() - not enough memory for the scan's snapshot: nothing changed");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tracked(blocks[i])->reach, reach_before[i]);
    ScanDetail d;
    ASSERT_TRUE(scan_detail(blocks[i], d));
    EXPECT_EQ(d.holder_word, holder_before[i]);
  }
  EXPECT_EQ(tracked(later)->reach, static_cast<unsigned>(Reach::unscanned));
  ScanDetail d;
  EXPECT_FALSE(scan_detail(later, d));
}
