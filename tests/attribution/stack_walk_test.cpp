// Frame-pointer walks over fixture stacks laid out against an inaccessible page, so a walk that
// read one word outside the bounds it was given would fault the test; and one real walk through
// calls that keep frame pointers.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hostbind/code/symbols.h"
#include "tests/support/print_capture.h"
#include "tracer/attribution/allocation_stacks.h"
#include "tracer/attribution/site_names.h"
#include "tracer/attribution/stacks/stack_walk.h"

namespace {

// A fixture stack: kWords words ending exactly where an inaccessible page begins.
class FixtureStack {
 public:
  static constexpr unsigned kWords = 64;
  FixtureStack() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<char*>(VirtualAlloc(nullptr, 3 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (base_) {
      VirtualProtect(base_, page_, PAGE_NOACCESS, &old);
      VirtualProtect(base_ + 2 * page_, page_, PAGE_NOACCESS, &old);
    }
    words_ = reinterpret_cast<std::uintptr_t*>(base_ + 2 * page_) - kWords;
    for (unsigned i = 0; i < kWords; ++i) words_[i] = 0;
  }
  ~FixtureStack() { VirtualFree(base_, 0, MEM_RELEASE); }
  bool ok() const { return base_ != nullptr; }

  std::uintptr_t at(unsigned word) const { return reinterpret_cast<std::uintptr_t>(words_ + word); }
  // A frame at word `i`: its saved frame pointer and its return address.
  void frame(unsigned i, std::uintptr_t next, std::uintptr_t ret) {
    words_[i] = next;
    words_[i + 1] = ret;
  }
  StackBounds bounds() const { return StackBounds{at(0), at(kWords)}; }

 private:
  std::size_t page_ = 0;
  char* base_ = nullptr;
  std::uintptr_t* words_ = nullptr;
};

constexpr std::uintptr_t kRet = 0x00401000;   // return addresses: kRet + the frame's word

struct WalkCase {
  const char* name;
  // Builds the chain, returns the frame to start from.
  std::uintptr_t (*build)(FixtureStack& s);
  unsigned most;
  std::vector<unsigned> expected;   // the return addresses, as kRet + n
};

const WalkCase kCases[] = {
    {"an unbroken chain to a null frame", [](FixtureStack& s) {
       s.frame(4, s.at(10), kRet + 4);
       s.frame(10, s.at(20), kRet + 10);
       s.frame(20, 0, kRet + 20);
       return s.at(4);
     }, 32, {4, 10, 20}},
    {"stops at the requested depth", [](FixtureStack& s) {
       s.frame(4, s.at(10), kRet + 4);
       s.frame(10, s.at(20), kRet + 10);
       s.frame(20, 0, kRet + 20);
       return s.at(4);
     }, 2, {4, 10}},
    {"a frame that points to itself", [](FixtureStack& s) {
       s.frame(4, s.at(10), kRet + 4);
       s.frame(10, s.at(10), kRet + 10);
       return s.at(4);
     }, 32, {4, 10}},
    {"a loop back to an earlier frame", [](FixtureStack& s) {
       s.frame(4, s.at(10), kRet + 4);
       s.frame(10, s.at(16), kRet + 10);
       s.frame(16, s.at(4), kRet + 16);
       return s.at(4);
     }, 32, {4, 10, 16}},
    {"a chain turning downward", [](FixtureStack& s) {
       s.frame(30, s.at(40), kRet + 30);
       s.frame(40, s.at(20), kRet + 40);
       s.frame(20, s.at(50), kRet + 20);
       return s.at(30);
     }, 32, {30, 40}},
    {"a next frame above the stack", [](FixtureStack& s) {
       s.frame(4, s.at(10), kRet + 4);
       s.frame(10, s.at(FixtureStack::kWords) + 64, kRet + 10);
       return s.at(4);
     }, 32, {4, 10}},
    {"a next frame below the stack", [](FixtureStack& s) {
       s.frame(4, s.at(0) - 64, kRet + 4);
       return s.at(4);
     }, 32, {4}},
    {"a last frame whose return address would lie past the top", [](FixtureStack& s) {
       s.frame(4, s.at(FixtureStack::kWords - 1), kRet + 4);
       return s.at(4);
     }, 32, {4}},
    {"a frame filling the top two words", [](FixtureStack& s) {
       s.frame(4, s.at(FixtureStack::kWords - 2), kRet + 4);
       s.frame(FixtureStack::kWords - 2, s.at(FixtureStack::kWords), kRet + 62);
       return s.at(4);
     }, 32, {4, 62}},
    {"a misaligned frame", [](FixtureStack& s) {
       s.frame(4, s.at(10) + 2, kRet + 4);
       return s.at(4);
     }, 32, {4}},
    {"a null return address ends the stack", [](FixtureStack& s) {
       s.frame(4, s.at(10), kRet + 4);
       s.frame(10, s.at(20), 0);
       s.frame(20, 0, kRet + 20);
       return s.at(4);
     }, 32, {4}},
    {"a start outside the stack", [](FixtureStack& s) { return s.at(0) - 8; }, 32, {}},
    {"a null start", [](FixtureStack&) { return std::uintptr_t{0}; }, 32, {}},
    {"a start at the very top", [](FixtureStack& s) { return s.at(FixtureStack::kWords); }, 32, {}},
    {"the highest address there is", [](FixtureStack& s) {
       s.frame(4, ~std::uintptr_t{3}, kRet + 4);
       return s.at(4);
     }, 32, {4}},
    {"depth zero reads nothing", [](FixtureStack& s) { return s.at(4); }, 0, {}},
};

TEST(StackWalk, FixtureChainsEndWithoutAFault) {
  for (const WalkCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FixtureStack s;
    ASSERT_TRUE(s.ok());
    std::uintptr_t start = c.build(s);
    const void* out[40] = {};
    unsigned n = walk_frames(start, s.bounds(), out, c.most);
    std::vector<unsigned> got;
    for (unsigned i = 0; i < n; ++i) got.push_back(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(out[i]) - kRet));
    EXPECT_EQ(got, c.expected);
    for (unsigned i = n; i < 40; ++i) EXPECT_EQ(out[i], nullptr) << "written past the count at " << i;
  }
}

// Bounds that cannot hold a frame at all, down to an empty or upside-down range at the top of
// the address space: no arithmetic wraps into reading.
TEST(StackWalk, DegenerateBounds) {
  const void* out[4] = {};
  EXPECT_EQ(walk_frames(4, StackBounds{0, 4}, out, 4), 0u);
  EXPECT_EQ(walk_frames(0xFFFFFFF8u, StackBounds{0xFFFFFFF0u, 0xFFFFFFFCu}, out, 4), 0u);
  EXPECT_EQ(walk_frames(0x1000, StackBounds{0x2000, 0x1000}, out, 4), 0u);
  EXPECT_EQ(out[0], nullptr);
}

// A real walk: these functions keep frame pointers (this file is built with them), so the walk
// from the innermost one finds each caller's return address in turn.
const void* outer_return = nullptr;
const void* middle_return = nullptr;
unsigned walked = 0;
const void* walk_out[8];

__attribute__((noinline)) void innermost() {
  walked = walk_stack_from(__builtin_frame_address(0), walk_out, 8);
  asm volatile("" ::: "memory");
}
__attribute__((noinline)) void middle() {
  middle_return = __builtin_return_address(0);
  innermost();
  asm volatile("" ::: "memory");
}
__attribute__((noinline)) void outer() {
  outer_return = __builtin_return_address(0);
  middle();
  asm volatile("" ::: "memory");
}

TEST(StackWalk, RealCallsOnThisThread) {
  outer();
  ASSERT_GE(walked, 3u);
  EXPECT_EQ(walk_out[1], middle_return);
  EXPECT_EQ(walk_out[2], outer_return);
  StackBounds b = current_stack_bounds();
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  EXPECT_LT(b.low, here);
  EXPECT_LT(here, b.high);
}

}  // namespace

// The allocation stacks as a hook takes them: nothing beyond the site at depth 1, the walk cut
// to the depth asked for (and to the most a stack keeps), the same id for the same path, a stack
// that the table cannot keep marked as such.
namespace {

std::uint32_t taken = 0;
__attribute__((noinline)) void take_stack() {
  taken = allocation_stack(__builtin_frame_address(0));
  asm volatile("" ::: "memory");
}
volatile int path_calls[2];   // bodies that differ, so the two are never folded into one
__attribute__((noinline)) void path_a() {
  take_stack();
  path_calls[0] = path_calls[0] + 1;
}
__attribute__((noinline)) void path_b() {
  take_stack();
  path_calls[1] = path_calls[1] + 2;
}
// One call site for either path, so the third frame is the same for both.
__attribute__((noinline, noclone)) std::uint32_t run(void (*path)()) {
  path();
  asm volatile("" ::: "memory");
  return taken;
}

TEST(AllocationStacks, DepthSamePathsAndLimits) {
  int saved = Zelvin_stack_depth;
  Zelvin_stack_depth = 1;
  EXPECT_EQ(run(path_a), 0u);

  // Two frames: the return into path_a or path_b, then the one into run, whatever calls run.
  Zelvin_stack_depth = 2;
  std::uint32_t a = run(path_a);
  EXPECT_EQ(run(path_a), a);
  std::uint32_t b = run(path_b);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(allocation_stacks().depth(a), 2u);
  const void* fa[2];
  const void* fb[2];
  allocation_stacks().frames(a, fa, 2);
  allocation_stacks().frames(b, fb, 2);
  EXPECT_NE(fa[0], fb[0]);
  EXPECT_EQ(fa[1], fb[1]);
  Zelvin_stack_depth = 3;
  EXPECT_EQ(allocation_stacks().depth(run(path_a)), 3u);

  Zelvin_stack_depth = saved;
}

// A depth outside 1..kMaxStackDepth is set to the nearest end by the allocation that reads it,
// which says so in one console line; the next allocation finds it in range and says nothing.
TEST(AllocationStacks, DepthOutsideTheRangeIsSetToItsEnd) {
  int saved = Zelvin_stack_depth;
  tsh_BlPrintf_t saved_print = tsh_BlPrintf;
  tsh_BlPrintf = &capture_print;
  struct Case {
    int given, set;
  };
  for (Case c : {Case{0, 1}, Case{-5, 1}, Case{33, 32}, Case{99, 32}, Case{1000, 32}, Case{-2147483647 - 1, 1}}) {
    SCOPED_TRACE(c.given);
    printed.clear();
    Zelvin_stack_depth = c.given;
    std::uint32_t id = run(path_a);
    EXPECT_EQ(Zelvin_stack_depth, c.set);
    EXPECT_EQ(printed.size(), 0u);   // never from the allocation: from the next command
    settle_stack_depth();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "$Zelvin_stack_depth = " + std::to_string(c.given) + " is outside 1..32: set to " +
                              std::to_string(c.set));
    if (c.set == 1) EXPECT_EQ(id, 0u);
    else EXPECT_GE(allocation_stacks().depth(id), 3u);
    run(path_a);
    settle_stack_depth();
    EXPECT_EQ(printed.size(), 1u);   // once for each value written
  }
  printed.clear();
  Zelvin_stack_depth = 77;   // no allocation before the command: the command sets it
  settle_stack_depth();
  EXPECT_EQ(Zelvin_stack_depth, 32);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], "$Zelvin_stack_depth = 77 is outside 1..32: set to 32");
  printed.clear();
  Zelvin_stack_depth = 32;   // the ends themselves are in range
  run(path_a);
  Zelvin_stack_depth = 1;
  run(path_a);
  EXPECT_TRUE(printed.empty());
  tsh_BlPrintf = saved_print;
  Zelvin_stack_depth = saved;
}

TEST(AllocationStacks, Text) {
  SiteNames sites;
  const void* site = reinterpret_cast<const void*>(0x00000010);
  EXPECT_EQ(stack_text(0, site, sites), "0x00000010");
  EXPECT_EQ(stack_text(kStackNotStored, site, sites), "?");
  const void* frames[] = {site, reinterpret_cast<const void*>(0x00000020)};
  std::uint32_t id = allocation_stacks().intern(frames, 2);
  EXPECT_EQ(stack_text(id, site, sites), "0x00000010 0x00000020");
}

}  // namespace
