// The journal's own figures, in-process, each mode once per round and each ratio taken within its
// round (min / median / max over the rounds):
//  1. one append of a record as the core makes it (tracer.append) with the journal held steady at
//     10 and at 12,501 lines;
//  2. the time to snapshot and format 12,501 lines through the journal's walk;
//  3. journal heap bytes per stored line;
//  4. new/delete pairs of random sizes 16-256 through the tracer's core over a bare Windows heap (as
//     lean as a game's allocator), at 1,000 / 100,000 / 1,000,000 live blocks: not hooked,
//     hooked with tracing off, tracing on; and what one event's work is made of, measured in the
//     same round: the lock, the last-error save, the work flag, a registry lookup of a random
//     tracked block, and one random memory load over as many blocks (the floor of any lookup);
//  5. the same registry and journal work on 1, 2, 4 and 8 threads at once, each thread on blocks
//     of an address range of its own (as with a heap per thread): a release and a new block's
//     record per pair through the shards' locks (tracing off), and with the two events' journal
//     records appended as well (tracing on); million pairs a second in all, each thread doing
//     the same number of pairs, and per thread against one thread alone in the same round.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/figures.h"
#include "tracer/core/events.h"
#include "tracer/journal/journal.h"
#include "tracer/journal/journal_clock.h"
#include "tracer/output/text/journal_walk.h"
#include "tracer/registry/registry.h"
#include "tracer/state/thread_block.h"
#include "tracer/state/tracer_state.h"

namespace {

void print_spread(const char* label, const std::vector<double>& v, const char* unit) {
  Spread s = spread(v);
  std::printf("  %-44s %9.2f %9.2f %9.2f %s\n", label, s.min, s.median, s.max, unit);
}

const JournalRecord kAlloc = {JournalKind::Alloc, 0, 0, 0, 0x00ab1230, 136};

// Fills the journal to `held` lines and sets the limit so that each append drops one line.
void hold(std::size_t held) {
  auto journal = tracer.journal();
  journal->clear();
  journal->set_limit(1000000);
  while (journal->size() < held) journal->append(kAlloc);
  journal->set_limit(static_cast<unsigned>(held - 1));
}

double record_append_ns(std::size_t held, int appends) {
  hold(held);
  double t0 = now_ns();
  for (int i = 0; i < appends; ++i) tracer.append(kAlloc);   // as the core appends
  return (now_ns() - t0) / appends;
}

void appends(int rounds) {
  const int kAppends = 200000;
  std::vector<double> rec10, rec12k;
  for (int r = 0; r < rounds; ++r) {
    rec10.push_back(record_append_ns(10, kAppends));
    rec12k.push_back(record_append_ns(12501, kAppends));
  }
  std::printf("journal append as the core makes it, held steady (%d rounds)    min    median       max\n", rounds);
  print_spread("record,    10 lines", rec10, "ns");
  print_spread("record, 12501 lines", rec12k, "ns");
  std::printf("\n");
}

struct Sink { std::size_t bytes; char last[256]; };
bool keep_line(const char* line, std::size_t length, void* context) {
  auto* sink = static_cast<Sink*>(context);
  sink->bytes += length;
  std::memcpy(sink->last, line, std::min<std::size_t>(length + 1, sizeof sink->last));
  return true;
}

void walk_and_memory(int rounds) {
  // A mix of the five kinds, as a host run leaves them.
  const char* name = ".?AVScriptObject@@";
  {
    auto journal = tracer.journal();
    journal->clear();
    journal->set_limit(12500);
    for (unsigned i = 0; journal->size() < 12501; ++i) {
      unsigned a = 0x00e00000u + i * 48;
      journal->append({JournalKind::Alloc, 0, 0, 0, a, 48 + i % 200, 0});
      journal->append({JournalKind::OnAdd, 0, 0, 0, a, reinterpret_cast<std::uintptr_t>(name), 0});
      journal->append({JournalKind::Register, 1, 1, 0, a, 0, 0});
      journal->append({JournalKind::OnRemove, 0, 0, 0, a, 0, 0});
      journal->append({JournalKind::Dealloc, 0, 0, 0, a, 0, 0});
    }
  }
  std::vector<double> ms;
  std::size_t lines = 0, bytes = 0;
  for (int r = 0; r < rounds; ++r) {
    Sink sink{0, {}};
    double t0 = now_ns();
    lines = journal_walk(keep_line, &sink);
    ms.push_back((now_ns() - t0) / 1e6);
    bytes = sink.bytes;
  }
  std::printf("snapshot and format %zu lines (%zu bytes of text), sink copies each line; goal below 1 ms\n", lines, bytes);
  print_spread("walk", ms, "ms");
  std::printf("\njournal heap bytes per stored line (records; goal at most 24)\n");
  for (std::size_t held : {std::size_t(10), std::size_t(12501), std::size_t(1000000)}) {
    hold(held);
    auto journal = tracer.journal();
    std::printf("  %8zu lines: %6.2f bytes per line (%zu bytes; record %zu bytes)\n", held,
                double(journal->memory_bytes()) / journal->size(), journal->memory_bytes(), sizeof(JournalRecord));
  }
  auto journal = tracer.journal();
  journal->clear();
  std::printf("  cleared:        %zu bytes held\n\n", journal->memory_bytes());
}

// The "host": a bare Windows heap, no bookkeeping.
HANDLE lean_heap;
void* __fastcall lean_new(unsigned size, void*) { return HeapAlloc(lean_heap, 0, size); }
unsigned __fastcall lean_delete(unsigned* block, void*) { return HeapFree(lean_heap, 0, block); }

struct Rng {
  unsigned state;
  unsigned next() { state ^= state << 13; state ^= state >> 17; state ^= state << 5; return state; }
};

// ns per delete/new pair with `live` blocks kept; `hooked` hands each event to the tracer's core,
// inside the tracer's work mark as the detours do.
double pairs_ns(std::vector<void*>& blocks, long pairs, bool hooked, unsigned seed) {
  Rng rng{seed};
  long live = static_cast<long>(blocks.size());
  double t0 = now_ns();
  for (long i = 0; i < pairs; ++i) {
    unsigned j = rng.next() % live;
    unsigned size = 16 + rng.next() % 241;
    if (hooked) {
      DWORD error = teb_last_error();
      {
        TracerWork inside;
        on_release(static_cast<unsigned*>(blocks[j]));
      }
      lean_delete(static_cast<unsigned*>(blocks[j]), nullptr);
      blocks[j] = lean_new(size, nullptr);
      {
        TracerWork inside;
        on_alloc(static_cast<unsigned*>(blocks[j]), size, nullptr, nullptr);
      }
      set_teb_last_error(error);
    } else {
      lean_delete(static_cast<unsigned*>(blocks[j]), nullptr);
      blocks[j] = lean_new(size, nullptr);
    }
  }
  return (now_ns() - t0) / pairs;
}

volatile unsigned sink_word;

void set_tracing(bool on) {
  auto journal = tracer.journal();
  tracer.set_tracing(journal, on);
}

// ns per call of `part(x)` for pseudo-random x.
template <typename Part> double part_ns(Part part) {
  const int kCalls = 200000;
  Rng rng{99};
  double t0 = now_ns();
  for (int i = 0; i < kCalls; ++i) part(rng.next());
  return (now_ns() - t0) / kCalls;
}


void lean_pairs(int rounds, long pairs) {
  lean_heap = HeapCreate(HEAP_NO_SERIALIZE, 0, 0);
  {
    auto journal = tracer.journal();
    journal->clear();
    journal->set_limit(12500);
  }
  std::printf("new/delete pair over a bare Windows heap, %ld pairs per figure, %d rounds, ratios within each round\n",
              pairs, rounds);
  std::printf("  %-44s %9s %9s %9s\n", "", "min", "median", "max");
  for (long live : {1000L, 100000L, 1000000L}) {
    // Every block goes through the core, so the registry tracks them all.
    std::vector<void*> blocks(live);
    Rng rng{7};
    for (void*& b : blocks) {
      unsigned size = 16 + rng.next() % 241;
      b = lean_new(size, nullptr);
      on_alloc(static_cast<unsigned*>(b), size, nullptr, nullptr);
    }
    pairs_ns(blocks, live, true, 1);   // warm-up: the heap's and the registry's state after churn
    std::vector<double> bare, off, on, off_ratio, on_ratio, on_off;
    for (int r = 0; r < rounds; ++r) {
      unsigned seed = 100 + r;
      bare.push_back(pairs_ns(blocks, pairs, false, seed));
      set_tracing(false);
      off.push_back(pairs_ns(blocks, pairs, true, seed));
      set_tracing(true);
      on.push_back(pairs_ns(blocks, pairs, true, seed));
      set_tracing(false);
      off_ratio.push_back(off.back() / bare.back());
      on_ratio.push_back(on.back() / bare.back());
      on_off.push_back(on.back() / off.back());
    }
    std::vector<double> lock_ns, error_ns, flag_ns, clock_ns, find_ns, load_ns;
    for (int r = 0; r < rounds; ++r) {
      lock_ns.push_back(part_ns([](unsigned x) { auto shard = tracer.shard(x % TracerState::kShards); }));
      error_ns.push_back(part_ns([](unsigned e) { DWORD saved = teb_last_error(); set_teb_last_error(e); set_teb_last_error(saved); }));
      flag_ns.push_back(part_ns([](unsigned) { if (!inside_tracer()) { TracerWork work; } }));
      clock_ns.push_back(part_ns([](unsigned) { sink_word += journal_clock(); }));
      find_ns.push_back(part_ns([&](unsigned x) { sink_word += tracer.shard_of(blocks[x % live])->find(blocks[x % live]) != nullptr; }));
      load_ns.push_back(PointerChase(static_cast<std::size_t>(live) * 64).ns_per_load(200000));
    }
    // The unhooked rounds replace blocks behind the registry's back; the next round's hooked
    // releases find them untracked, which costs the same lookup.
    std::printf("  %ld live\n", live);
    print_spread("not hooked", bare, "ns");
    print_spread("hooked, tracing off", off, "ns");
    print_spread("hooked, tracing on", on, "ns");
    print_spread("tracing off / not hooked", off_ratio, "x");
    print_spread("tracing on / not hooked", on_ratio, "x");
    print_spread("tracing on / tracing off (goal <= 1.1)", on_off, "x");
    std::vector<double> added;
    for (int r = 0; r < rounds; ++r) added.push_back((off[r] - bare[r]) / 2);
    print_spread("ns added per event, tracing off", added, "ns");
    std::printf("  one event's parts\n");
    print_spread("tracer lock taken and released", lock_ns, "ns");
    print_spread("last error saved and restored", error_ns, "ns");
    print_spread("work flag read, set and cleared", flag_ns, "ns");
    print_spread("the clock read (an event's time)", clock_ns, "ns");
    print_spread("registry lookup of a random tracked block", find_ns, "ns");
    print_spread("one random memory load (floor)", load_ns, "ns");
    for (void* b : blocks) {
      on_release(static_cast<unsigned*>(b));
      lean_delete(static_cast<unsigned*>(b), nullptr);
    }
    std::fflush(stdout);
  }
  for (unsigned i = 0; i < TracerState::kShards; ++i)
    if (auto shard = tracer.shard(i)) shard->clear();
  tracer.journal()->clear();
  HeapDestroy(lean_heap);
  std::printf("\n");
}

// One thread's pairs on its own blocks (addresses `base` + 256 * i); `journal` appends the
// two events' records as the detours do with tracing on.
void thread_pairs(unsigned base, unsigned live, long pairs, bool journal, unsigned seed) {
  Rng rng{seed};
  for (long i = 0; i < pairs; ++i) {
    auto* block = reinterpret_cast<unsigned int*>(base + 256 * (rng.next() % live));
    {
      auto shard = tracer.shard_of(block);
      shard->remove(block);
    }
    if (journal) tracer.append({JournalKind::Dealloc, 0, 0, 0, reinterpret_cast<std::uintptr_t>(block), 0, 0});
    {
      auto shard = tracer.shard_of(block);
      shard->renew(block, 64, nullptr, 0, 0, 0);
    }
    if (journal) tracer.append({JournalKind::Alloc, 0, 0, 0, reinterpret_cast<std::uintptr_t>(block), 64, 0});
  }
}

// Million pairs a second in all, `threads` threads each doing `pairs` pairs at once.
double threads_mpairs(int threads, unsigned live, long pairs, bool journal, unsigned seed) {
  std::vector<std::thread> pool;
  HANDLE start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> ready{0};
  double t0 = 0;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      ready.fetch_add(1);
      WaitForSingleObject(start, INFINITE);
      thread_pairs(0x20000000u + t * 0x01000000u, live, pairs, journal, seed + t);
    });
  while (ready.load() < threads) Sleep(0);
  t0 = now_ns();
  SetEvent(start);
  for (std::thread& th : pool) th.join();
  double ns = now_ns() - t0;
  CloseHandle(start);
  return threads * pairs / ns * 1e3;
}

void thread_scaling(int rounds, long pairs) {
  const unsigned kLive = 12500;   // per thread: 100,000 blocks at 8 threads
  const int kThreads[] = {1, 2, 4, 8};
  {
    auto journal = tracer.journal();
    journal->clear();
    journal->set_limit(12500);
  }
  // Every thread's blocks tracked before the rounds.
  for (int t = 0; t < 8; ++t)
    for (unsigned i = 0; i < kLive; ++i) {
      auto* block = reinterpret_cast<unsigned int*>(0x20000000u + t * 0x01000000u + 256 * i);
      tracer.shard_of(block)->renew(block, 64, nullptr, 0, 0, 0);
    }
  // by journal (off, on), thread count
  std::vector<double> mpairs[2][4], per_thread[2][4];
  for (int r = 0; r < rounds; ++r)
    for (int j = 0; j < 2; ++j) {
      bool journal = (j + r) % 2 == 1;   // which comes first alternates by round
      double one = 0;
      for (int t = 0; t < 4; ++t) {
        double m = threads_mpairs(kThreads[t], kLive, pairs, journal, 1000 + r);
        if (t == 0) one = m;
        mpairs[journal][t].push_back(m);
        per_thread[journal][t].push_back(m / kThreads[t] / one);
      }
    }
  std::printf("registry and journal work on several threads, each on blocks of its own, %ld pairs per thread, "
              "%d rounds\n", pairs, rounds);
  std::printf("  %-44s %9s %9s %9s\n", "", "min", "median", "max");
  std::vector<std::string> key_values;
  for (int j = 0; j < 2; ++j)
    for (int t = 0; t < 4; ++t) {
      char label[80];
      std::snprintf(label, sizeof label, "tracing %s, %d threads, Mpairs/s in all", j ? "on" : "off", kThreads[t]);
      print_spread(label, mpairs[j][t], "");
      std::snprintf(label, sizeof label, "tracing %s, %d threads, per thread / 1 thread", j ? "on" : "off", kThreads[t]);
      print_spread(label, per_thread[j][t], "x");
      Spread sm = spread(mpairs[j][t]), sr = spread(per_thread[j][t]);
      char line[300];
      std::snprintf(line, sizeof line,
                    "bench=journal_threads threads=%d mode=%s mpairs=%.3f mpairs_min=%.3f mpairs_max=%.3f "
                    "per_thread=%.3f per_thread_min=%.3f per_thread_max=%.3f rounds=%d",
                    kThreads[t], j ? "on" : "off", sm.median, sm.min, sm.max, sr.median, sr.min, sr.max, rounds);
      key_values.push_back(line);
    }
  for (const std::string& l : key_values) std::printf("%s\n", l.c_str());
  for (unsigned i = 0; i < TracerState::kShards; ++i)
    if (auto shard = tracer.shard(i)) shard->clear();
  tracer.journal()->clear();
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  set_tracing(true);
  int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  long pairs = argc > 2 ? std::atol(argv[2]) : 1000000;
  if (argc > 3 && !std::strcmp(argv[3], "threads")) {   // the last part alone
    thread_scaling(rounds, pairs / 4);
    return 0;
  }
  appends(rounds);
  std::fflush(stdout);
  walk_and_memory(rounds);
  std::fflush(stdout);
  lean_pairs(rounds, pairs);
  std::fflush(stdout);
  thread_scaling(rounds, pairs / 4);
  return 0;
}
