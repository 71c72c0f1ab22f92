// Many threads handing their events to the tracer's core at once, with tracing on and a console thread popping,
// clearing, changing the limit and printing: the registry ends holding exactly the live blocks,
// the journal never holds more than limit + 1 lines, and every thread's and every block's events
// appear in their own order.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/tracer/threads.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/commands/commands.h"
#include "tracer/output/text/journal_walk.h"

namespace {

// The host: a thread-safe heap whose blocks are reused across threads (shared addresses).
// Sizes are ignored: the core records the size asked for, which carries the thread and the
// step (so the journal shows whose event each ALLOC line is).
void* __fastcall heap_new(unsigned, void*) { return std::calloc(1, 32); }
unsigned __fastcall heap_delete(unsigned* block, void*) {
  std::free(block);
  return 0;
}
// The host's operator new and delete with their events, in the detours' order: an allocation's
// after the host made it, a release's before the host takes the block back.
void* traced_new(unsigned size) {
  auto* block = static_cast<unsigned*>(heap_new(size, nullptr));
  on_alloc(block, size, nullptr, nullptr);
  return block;
}
void traced_delete(void* block) {
  on_release(static_cast<unsigned*>(block));
  heap_delete(static_cast<unsigned*>(block), nullptr);
}

std::atomic<long> prints{0};
std::atomic<bool> printed_locked{false};
void counting_print(const char*, ...) {
  if (tracer_holds_lock()) printed_locked.store(true);
  prints.fetch_add(1, std::memory_order_relaxed);
}

constexpr unsigned kThreadShift = 24;

struct Line {
  unsigned address;
  bool alloc;
  unsigned length;
};

bool parse(const std::string& text, Line& line) {
  char kind[32] = {};
  unsigned length = 0;
  if (std::sscanf(text.c_str(), "0x%8x\t%31[A-Z]\tlength=%u", &line.address, kind, &length) < 2) return false;
  line.alloc = std::strcmp(kind, "ALLOC") == 0;
  line.length = length;
  return line.alloc || std::strcmp(kind, "DEALLOC") == 0;
}

bool collect(const char* line, std::size_t length, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(line, length);
  return true;
}

// Every line whole, each thread's ALLOCs in its own order, and each address alternating ALLOC
// and DEALLOC after its first line in the window; empty when all holds, else the first fault.
std::string order_fault(const std::vector<std::string>& lines, int threads) {
  std::vector<long> last_step(threads, -1);
  std::map<unsigned, bool> allocated;
  for (const std::string& text : lines) {
    Line line;
    if (!parse(text, line)) return "not a line: " + text;
    if (line.alloc) {
      unsigned k = line.length >> kThreadShift;
      long step = line.length & ((1u << kThreadShift) - 1);
      if (k >= unsigned(threads) || step <= last_step[k]) return "out of its thread's order: " + text;
      last_step[k] = step;
    }
    auto it = allocated.find(line.address);
    if (it != allocated.end() && it->second == line.alloc) return "twice in a row on one block: " + text;
    allocated[line.address] = line.alloc;
  }
  return "";
}

class ManyThreads : public TracerTest {
 protected:
  void SetUp() override {
    TracerTest::SetUp();
    tsh_BlPrintf = &counting_print;
  }
};

TEST_F(ManyThreads, RegistryJournalAndOrderHoldWithAConsoleThread) {
  constexpr int kWorkers = 6;
  constexpr unsigned kSteps = 30000;
  ASSERT_TRUE(registry_tables_grow()) << "a registry table stopped growing: the workers would wait for ever";
  set_tracing(true);
  std::vector<std::set<void*>> live(kWorkers);
  std::atomic<int> running{kWorkers};
  // Handshakes, so that the console's work meets the workers' whatever the threads' start-up
  // times: the workers start once the console runs, and each waits halfway until the console
  // has done every kind of its work once.
  constexpr long kKinds = 5;
  std::atomic<long> console_ops{0};
  std::atomic<bool> console_running{false}, handshake_late{false};
  auto wait_for = [&](auto done) {
    DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > kJoinMs) return handshake_late.store(true);
      SwitchToThread();
    }
  };
  TestThreads workers;
  for (int k = 0; k < kWorkers; ++k)
    workers.start([&, k] {
      std::mt19937 rng(k + 1);
      std::vector<void*> mine;
      wait_for([&] { return console_running.load(); });
      for (unsigned i = 0; i < kSteps; ++i) {
        if (i == kSteps / 2) wait_for([&] { return console_ops.load() >= kKinds; });
        if (mine.size() < 64 && (mine.empty() || rng() % 2)) {
          void* b = traced_new((unsigned(k) << kThreadShift) | i);
          mine.push_back(b);
        } else {
          std::size_t j = rng() % mine.size();
          traced_delete(mine[j]);
          mine[j] = mine.back();
          mine.pop_back();
        }
      }
      live[k].insert(mine.begin(), mine.end());
      running.fetch_sub(1);
    });

  std::atomic<long> over_limit{0};
  std::string first_fault;
  long snapshots = 0;
  TestThreads console;
  console.start([&] {
    console_running.store(true);
    std::mt19937 rng(99);
    unsigned limit = 12500;
    auto check = [&] {
      const char* none[] = {"c"};
      int count = TS_getLineCount(0, 1, none);
      if (count > static_cast<int>(limit) + 1) over_limit.fetch_add(1);
    };
    // Each kind in turn (the arguments at random), until the workers are done and every kind has
    // run at least once.
    for (long op = 0; running.load() > 0 || op < kKinds; ++op) {
      char number[16];
      switch (op % kKinds) {
        case 0: {   // pop
          std::snprintf(number, sizeof number, "%u", 1 + rng() % 3000);
          const char* argv[] = {"objectJournalPopLines", number};
          TS_popLines(0, 2, argv);
          break;
        }
        case 1: {   // a lower limit (which keeps the count), then a clear: the count starts under it
          limit = 1 + rng() % 4000;
          std::snprintf(number, sizeof number, "%u", limit);
          const char* set[] = {"objectJournalSetLineLimit", number};
          TS_setLineLimit(0, 2, set);
          const char* argv[] = {"objectJournalClear"};
          TS_clear(0, 1, argv);
          break;
        }
        case 2: {   // raise the limit
          limit += rng() % 5000;
          std::snprintf(number, sizeof number, "%u", limit);
          const char* set[] = {"objectJournalSetLineLimit", number};
          TS_setLineLimit(0, 2, set);
          break;
        }
        case 3: {
          const char* argv[] = {"objectJournalPrintJournal"};
          TS_print_journal(0, 1, argv);
          break;
        }
        default: {   // a snapshot, checked for order
          std::vector<std::string> snapshot;
          journal_walk(collect, &snapshot);
          std::string fault = order_fault(snapshot, kWorkers);
          if (!fault.empty() && first_fault.empty()) first_fault = fault;
          ++snapshots;
          break;
        }
      }
      check();
      console_ops.fetch_add(1);
    }
  });
  ASSERT_TRUE(workers.join(kJoinMs)) << "a worker never finished: a lock that never lets go?";
  ASSERT_TRUE(console.join(kJoinMs)) << "the console thread never finished";
  EXPECT_FALSE(handshake_late.load()) << "a worker waited in vain for the console";
  EXPECT_EQ(over_limit.load(), 0);
  EXPECT_GT(snapshots, 0);
  EXPECT_EQ(first_fault, "");
  EXPECT_GT(console_ops.load(), 0);
  EXPECT_FALSE(printed_locked.load()) << "printed under a tracer lock";

  // The registry holds exactly the blocks still live.
  std::set<void*> expected;
  for (auto& s : live) expected.insert(s.begin(), s.end());
  EXPECT_EQ(tracked_addresses(), expected);
  EXPECT_EQ(tracked_count(), expected.size());

  EXPECT_EQ(order_fault(journal_lines(), kWorkers), "");

  for (auto& s : live)
    for (void* b : s) traced_delete(b);
  EXPECT_EQ(tracked_count(), 0u);
}

}  // namespace
