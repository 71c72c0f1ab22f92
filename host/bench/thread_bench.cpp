// benchThreads and benchConsoleStall: the benchAllocPairs workload on several host threads at
// once, each thread with its own population of blocks, on the engine's one heap or on a heap of
// its own per thread (so that the heap's own lock does not hide a plug-in's), through the
// operator new/delete entries or through their unhooked copies.
//
// Every new and every delete of a timed pass is timed on its own thread with the time stamp
// counter: the performance counter costs about 150 ns a read under Wine, more than a whole pair,
// while the counter costs a few ns; its rate is taken from the performance counter once. The
// throughput comes from a pass of its own that times nothing but the whole pass.
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/bench/tick_clock.h"
#include "host/engine/engine.h"

namespace {

const int kMaxThreads = 64;
const int kMaxWindows = 16;   // the idle window and up to 15 statements

double qpc_us() {
  static LARGE_INTEGER f = [] { LARGE_INTEGER x; QueryPerformanceFrequency(&x); return x; }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart * 1e6 / f.QuadPart;
}

struct Path {
  OpNewFn allocate;
  OpDeleteFn release;
};

// "entries" (what a plug-in hooks) or "copies" (the same code, never hooked); false for neither.
bool path_named(const char* name, Path* p) {
  if (!strcmp(name, "entries")) *p = {reinterpret_cast<OpNewFn>(entry_op__new), reinterpret_cast<OpDeleteFn>(entry_op__delete)};
  else if (!strcmp(name, "copies")) *p = {reinterpret_cast<OpNewFn>(alt_op__new), reinterpret_cast<OpDeleteFn>(alt_op__delete)};
  else return false;
  return true;
}

// The worst event, the events over 1 ms and the count of one thread, or of all of them. A line of
// its own, so that threads noting their events do not share one.
struct alignas(64) Latency {
  unsigned long long worst = 0;
  long over_1ms = 0;
  long events = 0;
  void note(unsigned long long t, unsigned long long ms) {
    if (t > worst) worst = t;
    if (t > ms) ++over_1ms;
    ++events;
  }
  void add(const Latency& o) {
    if (o.worst > worst) worst = o.worst;
    over_1ms += o.over_1ms;
    events += o.events;
  }
};

// One allocating thread: its blocks, its random sizes and picks, its own heap if it has one.
class Worker {
 public:
  Worker(const Path& path, long live, unsigned seed, bool ownHeap)
      : path_(path), blocks_(live > 0 ? live : 1), state_(seed | 1), own_(ownHeap) {}

  // On the worker's thread, first and last. False if the thread was to have a heap of its own
  // and could not get one, or its new did not take from it; the thread still takes its part in
  // the run (the others wait for it) before the run is refused.
  bool begin() {
    bool owned = !own_ || ((heap_ = HeapCreate(0, 0, 0)) && heap_thread_own(heap_));
    for (void*& b : blocks_) b = path_.allocate(size(), 0);
    return owned && (!own_ || HeapValidate(heap_, 0, blocks_[0]));
  }
  // False if the thread's own heap still held a block once the population was released: new
  // or delete did not use the thread's heap.
  bool end() {
    for (void* b : blocks_) path_.release(b, 0);
    if (!heap_) return true;
    heap_thread_own(nullptr);
    bool empty = true;
    PROCESS_HEAP_ENTRY e{};
    while (empty && HeapWalk(heap_, &e)) empty = !(e.wFlags & PROCESS_HEAP_ENTRY_BUSY);
    HeapDestroy(heap_);
    return empty;
  }

  void pairs(long n) {
    for (long i = 0; i < n; ++i) {
      unsigned j = next() % blocks_.size();
      path_.release(blocks_[j], 0);
      blocks_[j] = path_.allocate(size(), 0);
    }
  }
  // One pair with each of its two events timed into `into`.
  void timed_pair(Latency& into, unsigned long long ms) {
    unsigned j = next() % blocks_.size();
    unsigned s = size();
    unsigned long long t0 = ticks();
    path_.release(blocks_[j], 0);
    unsigned long long t1 = ticks();
    blocks_[j] = path_.allocate(s, 0);
    unsigned long long t2 = ticks();
    into.note(t1 - t0, ms);
    into.note(t2 - t1, ms);
  }

 private:
  unsigned next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  unsigned size() { return 16 + next() % 241; }

  Path path_;
  std::vector<void*> blocks_;
  unsigned state_;
  bool own_;
  HANDLE heap_ = nullptr;
};

// The arguments both commands begin with: (threads, liveBlocks, pairs, seed, heap, path).
struct Setup {
  int threads;
  long live, pairs;   // in all, shared out among the threads
  unsigned seed;
  bool own;
  Path path;
  const char* heapName;
  const char* pathName;
};

bool setup_args(const char* command, const char** argv, Setup* s) {
  s->threads = atoi(argv[1]);
  if (s->threads < 1) s->threads = 1;
  if (s->threads > kMaxThreads) s->threads = kMaxThreads;
  s->live = atol(argv[2]);
  if (s->live < s->threads) s->live = s->threads;
  if (s->live > 4000000) s->live = 4000000;
  s->pairs = atol(argv[3]);
  if (s->pairs < 0) s->pairs = 0;
  s->seed = static_cast<unsigned>(strtoul(argv[4], nullptr, 0));
  s->heapName = argv[5];
  s->pathName = argv[6];
  if (strcmp(argv[5], "own") && strcmp(argv[5], "shared")) {
    con_print(std::string(command) + ": the heap is own or shared, not " + argv[5]);
    return false;
  }
  s->own = !strcmp(argv[5], "own");
  if (!path_named(argv[6], &s->path)) {
    con_print(std::string(command) + ": the path is entries or copies, not " + argv[6]);
    return false;
  }
  return true;
}

// Threads that each build their population, report ready, wait for the start, run `body`
// (given the worker and its index) and tear down. run() returns what went wrong, or null.
class Crew {
 public:
  explicit Crew(const Setup& s) : setup_(s), start_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Crew() { CloseHandle(start_); }

  template <typename Body, typename Console>
  const char* run(Body body, Console console) {
    std::vector<std::thread> pool;
    for (int t = 0; t < setup_.threads; ++t)
      pool.emplace_back([this, t, &body] {
        long share = setup_.live / setup_.threads + (t < setup_.live % setup_.threads);
        Worker w(setup_.path, share, setup_.seed * 2654435761u + t * 40503u, setup_.own);
        if (!w.begin()) failed_ = "a thread's blocks do not come from a heap of its own";
        ready_.fetch_add(1);
        WaitForSingleObject(start_, INFINITE);
        body(w, t);
        if (!w.end()) failed_ = "a thread's blocks did not all go back to its own heap";
      });
    while (ready_.load() < setup_.threads) Sleep(1);
    started_us_ = qpc_us();
    SetEvent(start_);
    console();
    for (std::thread& t : pool) t.join();
    return failed_.load();
  }
  double started_us() const { return started_us_; }

 private:
  Setup setup_;
  HANDLE start_;
  std::atomic<int> ready_{0};
  std::atomic<const char*> failed_{nullptr};
  double started_us_ = 0;
};

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// benchThreads(threads, liveBlocks, pairs, seed, own|shared, entries|copies): a pass of `pairs`
// pairs shared out among the threads timed as a whole (the throughput, from the start to the
// last thread's end), then a second pass of as many pairs with every event timed.
const char* cmd_benchThreads(unsigned, int, const char** argv) {
  Setup s;
  if (!setup_args("benchThreads", argv, &s)) return "0";
  const double rate = ticks_per_us();
  const unsigned long long ms = static_cast<unsigned long long>(rate * 1000);
  std::vector<double> ended(s.threads);
  std::vector<Latency> latency(s.threads);
  std::atomic<int> passed{0};
  HANDLE second = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Crew crew(s);
  const char* failure = crew.run(
      [&](Worker& w, int t) {
        long share = s.pairs / s.threads + (t < s.pairs % s.threads);
        w.pairs(share);
        ended[t] = qpc_us();
        // The timed pass starts together as well, once every thread is through the first.
        if (passed.fetch_add(1) + 1 == s.threads) SetEvent(second);
        WaitForSingleObject(second, INFINITE);
        for (long i = 0; i < share; ++i) w.timed_pair(latency[t], ms);
      },
      [] {});
  CloseHandle(second);
  if (failure) {
    con_print(std::string("benchThreads: ") + failure);
    return "0";
  }
  double last = 0;
  for (double e : ended) last = e > last ? e : last;
  Latency all;
  for (const Latency& l : latency) all.add(l);
  double mpairs = s.pairs / (last - crew.started_us());   // pairs per microsecond = million a second
  con_print(fmt("benchThreads: %d threads, %s heap, %s, %ld live, %ld pairs, %.3f Mpairs/s, worst %.1f us, "
                "%ld over 1 ms",
                s.threads, s.heapName, s.pathName, s.live, s.pairs, mpairs, all.worst / rate, all.over_1ms));
  return arg_buffer_copy(fmt("%.3f", mpairs));
}

// benchConsoleStall(threads, liveBlocks, fillPairs, seed, own|shared, entries|copies, idleMs,
// statement...): the threads build their populations and do `fillPairs` pairs untimed; then,
// while they go on doing timed pairs, this (the console's) thread waits idleMs and runs each
// statement in turn. Each window (the idle wait, then each statement) prints its length and the
// worst event and events over 1 ms that the allocating threads began inside it.
const char* cmd_benchConsoleStall(unsigned, int argc, const char** argv) {
  Setup s;
  if (!setup_args("benchConsoleStall", argv, &s)) return "0";
  const long idle_ms = atol(argv[7]);
  const int windows = argc - 7;   // the idle wait and the statements
  // Copied first: a statement's run may reuse the buffers that the arguments sit in.
  std::vector<std::string> labels(1, "idle");
  for (int i = 8; i < argc; ++i) labels.push_back(argv[i]);
  const double rate = ticks_per_us();
  const unsigned long long ms = static_cast<unsigned long long>(rate * 1000);
  std::vector<std::vector<Latency>> latency(s.threads, std::vector<Latency>(windows));
  std::vector<double> length_ms(windows);
  std::atomic<int> window{0};   // `windows` once the console is done: the threads stop
  std::atomic<int> filled{0};
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Crew crew(s);
  const char* failure = crew.run(
      [&](Worker& w, int t) {
        w.pairs(s.pairs / s.threads + (t < s.pairs % s.threads));
        if (filled.fetch_add(1) + 1 == s.threads) SetEvent(go);
        WaitForSingleObject(go, INFINITE);
        for (int at; (at = window.load(std::memory_order_relaxed)) < windows;) w.timed_pair(latency[t][at], ms);
      },
      [&] {
        WaitForSingleObject(go, INFINITE);
        double t0 = qpc_us();
        Sleep(idle_ms > 0 ? idle_ms : 0);
        for (int i = 0; i < windows; ++i) {
          if (i) script_run(labels[i], "benchConsoleStall");
          double t1 = qpc_us();
          length_ms[i] = (t1 - t0) / 1000;
          t0 = t1;
          window.store(i + 1);
        }
      });
  CloseHandle(go);
  if (failure) {
    con_print(std::string("benchConsoleStall: ") + failure);
    return "0";
  }
  for (int i = 0; i < windows; ++i) {
    Latency all;
    for (int t = 0; t < s.threads; ++t) all.add(latency[t][i]);
    con_print(fmt("benchConsoleStall: %s: %.1f ms, %ld events, worst %.1f us, %ld over 1 ms",
                  labels[i].c_str(), length_ms[i], all.events, all.worst / rate, all.over_1ms));
  }
  return "1";
}

}  // namespace

void thread_bench_register() {
  host_add_command(global_namespace(), intern("benchThreads"), 1, 7, 7, reinterpret_cast<void*>(cmd_benchThreads),
                   "(threads, liveBlocks, pairs, seed, own|shared, entries|copies)");
  host_add_command(global_namespace(), intern("benchConsoleStall"), 1, 8, 8 + kMaxWindows - 1,
                   reinterpret_cast<void*>(cmd_benchConsoleStall),
                   "(threads, liveBlocks, fillPairs, seed, own|shared, entries|copies, idleMs, statement...)");
}
