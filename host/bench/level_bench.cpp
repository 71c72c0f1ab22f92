// benchLevel: one level load on the console's thread while other threads allocate. The load
// allocates 23,900 blocks of mixed sizes up to 64 KiB (mostly small, as a level's records are) and
// fills each, frees 60% of them soon after (each such block lives for up to 64 more allocations),
// and creates, registers and removes 2,470 script objects among them, a quarter of them named and a
// third of a script class, each removed after up to 16 more. The load is timed as a whole; the
// blocks it kept are released after the timing, as a level's unload would. Every new and delete of
// the load and of the background threads during it is timed on its own with the time stamp
// counter, for the worst; the objects' creations and removals are timed with it too, their sum
// being what the objects cost the load (their blocks' new and delete included).
// A background thread (a game's sound, network or streaming thread) keeps a population of small
// blocks and does a delete/new pair every 5 us or so, busy in between, on a heap of its own: the
// heap's lock, shared with the load, would hide what a plug-in's own shared state costs.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/bench/tick_clock.h"
#include "host/engine/engine.h"

namespace {

const int kBlocks = 23900;
const int kObjects = 2470;
const int kSoonRing = 64;      // a block freed soon lives for up to this many more allocations
const int kObjectRing = 16;    // an object lives for up to this many more objects
const int kClasses = 16;
const int kMaxThreads = 16;
const long kBackgroundLive = 4000;   // each background thread's population
const double kBackgroundPauseUs = 5;  // a background thread's work between two of its pairs

struct Random {
  unsigned state;
  unsigned next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// 75% of 16-255 bytes, 20% of 256 bytes to 4 KiB, 5% of 4 KiB to 64 KiB.
unsigned level_size(Random& r) {
  unsigned pick = r.next() % 100;
  if (pick < 75) return 16 + r.next() % 240;
  if (pick < 95) return 256 + r.next() % (4096 - 256);
  return 4096 + r.next() % (65536 - 4096 + 1);
}

// The worst event of a thread, on a line of its own.
struct alignas(64) Worst {
  unsigned long long ticks = 0;
  void note(unsigned long long t) {
    if (t > ticks) ticks = t;
  }
};

void* timed_new(unsigned size, Worst& worst) {
  unsigned long long t0 = ticks();
  void* block = engine_new(size);
  worst.note(ticks() - t0);
  return block;
}

void timed_delete(void* block, Worst& worst) {
  unsigned long long t0 = ticks();
  engine_delete(block);
  worst.note(ticks() - t0);
}

// The object names and classes, the same every load so that the host interns them once.
struct Cast {
  std::vector<std::string> names;   // "" for none
  std::vector<ObjectFields> fields;
  Cast() : names(kObjects), fields(kObjects) {
    for (int i = 0; i < kObjects; ++i) {
      if (i % 4 == 0) names[i] = "LevelThing" + std::to_string(i);
      if (i % 3 == 0) fields[i].fields.push_back({"class", "LevelClass" + std::to_string(i % kClasses)});
    }
  }
};

// The load: `kept` gets the blocks it keeps, `object_ticks` the ticks spent creating and removing
// its objects; false if an object could not be created.
bool level_load(unsigned seed, Worst& worst, std::vector<void*>& kept, unsigned long long& object_ticks) {
  static const Cast cast;
  Random r{seed | 1};
  void* soon[kSoonRing] = {};
  SimObject* objects[kObjectRing] = {};
  int objects_made = 0;
  bool ok = true;
  for (int i = 0; i < kBlocks; ++i) {
    unsigned size = level_size(r);
    void* block = timed_new(size, worst);
    if (block) std::memset(block, i & 0xFF, size);   // filled, as a load fills what it reads in
    if (r.next() % 10 < 6) {
      void*& slot = soon[r.next() % kSoonRing];
      if (slot) timed_delete(slot, worst);
      slot = block;
    } else {
      kept.push_back(block);
    }
    // The objects spread evenly over the blocks.
    while (objects_made < kObjects && objects_made * kBlocks <= i * kObjects) {
      bool unknown = false;
      const int at = objects_made++;
      SimObject*& slot = objects[r.next() % kObjectRing];
      unsigned long long t0 = ticks();
      SimObject* o = create_object("ScriptObject", cast.names[at], &unknown, false, &cast.fields[at]);
      if (slot) delete_object(slot);
      object_ticks += ticks() - t0;
      ok = ok && o;
      slot = o;
    }
  }
  for (void* block : soon)
    if (block) timed_delete(block, worst);
  unsigned long long t0 = ticks();
  for (SimObject* o : objects)
    if (o) delete_object(o);
  object_ticks += ticks() - t0;
  return ok;
}

// benchLevel(threads, seed): prints "benchLevel: T threads, X ms, worst W us, objects O us" (O: the
// objects' share of X) and returns X.
const char* cmd_benchLevel(unsigned, int, const char** argv) {
  int threads = atoi(argv[1]);
  if (threads < 0) threads = 0;
  if (threads > kMaxThreads) threads = kMaxThreads;
  unsigned seed = static_cast<unsigned>(strtoul(argv[2], nullptr, 0));
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  const double rate = ticks_per_us();
  const auto pause = static_cast<unsigned long long>(kBackgroundPauseUs * rate);
  std::vector<Worst> worst(threads + 1);
  std::atomic<int> ready{0};
  std::atomic<bool> loading{false}, stop{false}, own_heaps{true};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      Random r{(seed * 2654435761u + t * 40503u) | 1};
      HANDLE heap = HeapCreate(0, 0, 0);
      if (!heap || !heap_thread_own(heap)) own_heaps = false;
      std::vector<void*> blocks(kBackgroundLive);
      for (void*& b : blocks) b = engine_new(16 + r.next() % 241);
      ready.fetch_add(1);
      Worst idle;
      while (!stop.load(std::memory_order_relaxed)) {
        // Only the events that began during the load count.
        Worst& into = loading.load(std::memory_order_relaxed) ? worst[t + 1] : idle;
        void*& b = blocks[r.next() % blocks.size()];
        timed_delete(b, into);
        b = timed_new(16 + r.next() % 241, into);
        for (unsigned long long until = ticks() + pause; ticks() < until;) r.next();
      }
      for (void* b : blocks) engine_delete(b);
      heap_thread_own(nullptr);
      if (heap) HeapDestroy(heap);
    });
  while (ready.load() < threads) Sleep(1);
  std::vector<void*> kept;
  kept.reserve(kBlocks);
  LARGE_INTEGER q0, q1;
  QueryPerformanceCounter(&q0);
  loading.store(true);
  unsigned long long object_ticks = 0;
  bool ok = level_load(seed, worst[0], kept, object_ticks);
  loading.store(false);
  QueryPerformanceCounter(&q1);
  stop.store(true);
  for (std::thread& t : pool) t.join();
  for (void* b : kept) engine_delete(b);
  if (!ok || !own_heaps) {
    con_print(ok ? "benchLevel: a background thread got no heap of its own"
                 : "benchLevel: a script object could not be created");
    return "0";
  }
  double us = (q1.QuadPart - q0.QuadPart) * 1e6 / f.QuadPart;
  unsigned long long longest = 0;
  for (const Worst& w : worst) longest = w.ticks > longest ? w.ticks : longest;
  char line[160];
  std::snprintf(line, sizeof line, "benchLevel: %d threads, %.3f ms, worst %.1f us, objects %.1f us", threads,
                us / 1000, longest / rate, object_ticks / rate);
  con_print(line);
  std::snprintf(line, sizeof line, "%.3f", us / 1000);
  return arg_buffer_copy(line);
}

}  // namespace

void level_bench_register() {
  host_add_command(global_namespace(), intern("benchLevel"), 1, 3, 3, reinterpret_cast<void*>(cmd_benchLevel),
                   "(threads, seed)");
}
