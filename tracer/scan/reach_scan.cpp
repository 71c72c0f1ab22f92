#include "tracer/scan/reach_scan.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "thread_pause.h"
#include "tracer/base/heap.h"
#include "tracer/base/lock.h"
#include "tracer/base/name_text.h"
#include "tracer/scan/scan_space.h"
#include "tracer/state/tracer_state.h"


namespace {

struct ThreadBasics {
  LONG exit_status;
  void* teb;
  void* process_id;
  void* thread_id;
  ULONG_PTR affinity;
  LONG priority, base_priority;
};

// The latest scan's workspace, kept until the next scan replaces it; read by the commands.
TracerLock kept_lock;
ScanSpace kept;
bool kept_made = false;

// Every scan runs alone: a second command waits for the first.
TracerLock scan_lock;

double elapsed_ms(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(to.QuadPart - from.QuadPart) * 1000.0 / double(f.QuadPart);
}

bool is_excluded(const ScanSpace& s, void* base) {
  for (std::size_t i = 0; i < s.excluded_count; ++i)
    if (s.excluded[i] == base) return true;
  return false;
}

constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kReadable = kWritable | PAGE_READONLY | PAGE_EXECUTE_READ;

bool readable_region(const MEMORY_BASIC_INFORMATION& m) {
  return m.State == MEM_COMMIT && (m.Protect & kReadable) && !(m.Protect & (PAGE_GUARD | PAGE_NOACCESS));
}

// Inside the pause: the process's readable memory, merged into ranges. False when it has more
// ranges than reserved.
bool read_memory_map(ScanSpace& s) {
  s.ranges = 0;
  std::uintptr_t at = 0x10000;
  MEMORY_BASIC_INFORMATION m;
  while (VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == sizeof m) {
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(m.BaseAddress), end = begin + m.RegionSize;
    if (end <= at) break;
    if (readable_region(m)) {
      if (s.ranges && s.readable[s.ranges - 1].end == begin) {
        s.readable[s.ranges - 1].end = static_cast<std::uint32_t>(end);
      } else {
        if (s.ranges == s.range_room) return false;
        s.readable[s.ranges++] = ScanRange{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
      }
    }
    if (end == 0) break;   // the top of the address space
    at = end;
  }
  return true;
}

// Marks from [begin, end) less the ranges cut out: every thread's stack reservation (a paused
// thread's stack is read from its stack pointer up only, as the dead frames below it hold stale
// words; the scan's own not at all) and, under Wine, each thread's signal stack.
void mark_outside_stacks(ScanSpace& s, std::uint32_t begin, std::uint32_t end) {
  std::uint32_t at = begin;
  while (at < end) {
    // The first range cut out that reaches past `at`.
    std::uint32_t cut_begin = end, cut_end = end;
    for (std::size_t i = 0; i < s.cut_count; ++i) {
      const ScanRange& c = s.cuts[i];
      if (c.end > at && c.begin < cut_begin) {
        cut_begin = c.begin < at ? at : c.begin;
        cut_end = c.end;
      }
    }
    if (cut_begin > at) s.mark_span(at, cut_begin < end ? cut_begin : end);
    at = cut_end;
  }
}

// Inside the pause: every committed, writable region that is no tracked block and not the
// plug-in's own, as roots.
void mark_regions(ScanSpace& s) {
  std::uintptr_t at = 0x10000;
  MEMORY_BASIC_INFORMATION m;
  while (VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == sizeof m) {
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(m.BaseAddress), end = begin + m.RegionSize;
    if (end <= at) break;
    if (readable_region(m) && (m.Protect & kWritable) && !is_excluded(s, m.AllocationBase)) {
      // Read only as far as the map taken in this pause shows it readable.
      std::uint32_t until = s.readable_until(static_cast<std::uint32_t>(begin));
      if (until > begin) {
        ++s.root_regions;
        mark_outside_stacks(s, static_cast<std::uint32_t>(begin), std::min<std::uint32_t>(until, static_cast<std::uint32_t>(end)));
      }
    }
    if (end == 0) break;   // the top of the address space
    at = end;
  }
}

bool under_wine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Wine keeps a thread's signal stack in the 64 KiB block of its TEB, after the TEB's page: the
// system's memory (on Windows no process sees where a suspended thread's context is saved), where
// the saved registers of interrupted code linger, SSE registers among them. The TEB itself, with
// its TLS slots, stays a root.
void cut_wine_signal_stack(ScanSpace& s, const void* teb) {
  auto t = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(teb));
  std::uint32_t block_end = (t & ~0xFFFFu) + 0x10000u;
  if (t + 0x1000 < block_end && s.cut_count < s.cut_room) s.cuts[s.cut_count++] = ScanRange{t + 0x1000, block_end};
}

// A thread's stack reservation from its TEB: [DeallocationStack (or StackLimit), StackBase).
ScanRange stack_of(const void* teb) {
  const auto* words = static_cast<const std::uint32_t*>(teb);
  std::uint32_t base = words[1], limit = words[2], reserved = words[0xE0C / 4];
  return ScanRange{reserved && reserved < base ? reserved : limit, base};
}

void add_excluded(ScanSpace& s, void* base) {
  if (base && !is_excluded(s, base) && s.excluded_count < s.base_room) s.excluded[s.excluded_count++] = base;
}

// Fills the snapshot from the locked registry; false when it holds more than the room.
bool take_snapshot(ScanSpace& s, AllocRegistry& registry) {
  s.count = 0;
  for (unsigned i = 0; i < AllocRegistry::kShards; ++i) {
    const auto& table = registry.shard(i).blocks();
    if (s.count + table.size() > s.block_room) return false;
    table.for_each([&](std::uint32_t start, const BlockRecord& r) {
      std::uint32_t length = r.length ? r.length : 1;
      std::uint32_t end = start + length < start ? 0xFFFFFFFFu : start + length;
      s.blocks[s.count++] = ScanBlock{start, end, const_cast<BlockRecord*>(&r)};
    });
  }
  std::sort(s.blocks, s.blocks + s.count, [](const ScanBlock& a, const ScanBlock& b) { return a.start < b.start; });
  std::fill(s.flags, s.flags + s.count, 0);
  std::fill(s.holder, s.holder + s.count, 0);
  s.index_pages();
  return true;
}

void record_outcome(ScanSpace& s, ScanFigures& f) {
  for (std::size_t i = 0; i < s.count; ++i) {
    std::uint8_t flags = s.flags[i];
    Reach reach = (flags & kMarked) ? Reach::held : (flags & kClaimed) ? Reach::lost_held_by_lost : Reach::lost;
    s.blocks[i].record->reach = static_cast<unsigned>(reach);
    std::uint64_t bytes = s.blocks[i].record->length;
    f.block_bytes += bytes;
    if (reach == Reach::held) {
      ++f.held;
      if (!(flags & kByStart)) ++f.interior;
    } else if (reach == Reach::lost) {
      ++f.lost;
      f.lost_bytes += bytes;
    } else {
      ++f.lost_by_lost;
      f.lost_by_lost_bytes += bytes;
    }
  }
}

// The scan proper, with the registry locked and the plug-in's heap held; the pause is opened and
// closed here.
ScanOutcome scan_paused(ScanSpace& s, ScanFigures& f, bool wine, LARGE_INTEGER& paused, LARGE_INTEGER& resumed) {
  MH_STATUS status;
  thread_pause* pause = thread_pause_prepare(plugin_heap_handle(), &status);
  if (!pause) return status == MH_ERROR_MEMORY_ALLOC ? ScanOutcome::no_memory : ScanOutcome::not_paused;
  unsigned listed = thread_pause_listed(pause);
  if (listed > s.thread_room) {
    thread_pause_release(pause);
    return ScanOutcome::no_memory;
  }
  s.cut_count = 0;
  ScanRange own = stack_of(NtCurrentTeb());
  s.cuts[s.cut_count++] = own;
  if (wine) {
    add_excluded(s, reinterpret_cast<void*>(static_cast<std::uintptr_t>(own.end)));
    cut_wine_signal_stack(s, NtCurrentTeb());
  }

  QueryPerformanceCounter(&paused);
  unsigned suspended = thread_pause_suspend(pause);
  ScanOutcome outcome = ScanOutcome::done;
  // A thread that could not be suspended and still runs could move a pointer under the scan.
  for (unsigned i = suspended; i < listed; ++i) {
    DWORD code;
    if (!GetExitCodeThread(thread_pause_handle(pause, i), &code) || code == STILL_ACTIVE) outcome = ScanOutcome::not_paused;
  }
  // Each paused thread's id, stack base (from its TEB), stack pointer and registers.
  if (outcome == ScanOutcome::done) {
    for (unsigned i = 0; i < suspended; ++i) {
      ScanThread& t = s.threads[i];
      t = ScanThread{};   // a thread whose TEB cannot be read keeps no stack of its own: its stack is
                          // then read whole, as any region
      HANDLE h = thread_pause_handle(pause, i);
      ThreadBasics tb{};
      if (NtQueryInformationThread(h, static_cast<THREADINFOCLASS>(0), &tb, sizeof tb, nullptr) == 0 && tb.teb) {
        t.id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(tb.thread_id));
        if (wine) cut_wine_signal_stack(s, tb.teb);
        ScanRange r = stack_of(tb.teb);
        t.stack_reserved = r.begin;
        t.stack_end = r.end;
      }
      CONTEXT c;
      c.ContextFlags = CONTEXT_INTEGER | CONTEXT_CONTROL;
      if (!GetThreadContext(h, &c)) {
        // Its stack and registers unread, a block only it holds would be called lost.
        outcome = ScanOutcome::not_paused;
        break;
      }
      t.stack_begin = c.Esp;
      // Wine gives each thread a stack of its own for its system calls, right above its stack: a
      // system's memory that on Windows no process sees (the paused thread's registers, which are
      // saved there, are read from its context).
      if (wine) add_excluded(s, reinterpret_cast<void*>(static_cast<std::uintptr_t>(t.stack_end)));
      if (s.cut_count < s.cut_room) s.cuts[s.cut_count++] = ScanRange{t.stack_reserved, t.stack_end};
      std::uint32_t r[7] = {c.Eax, c.Ebx, c.Ecx, c.Edx, c.Esi, c.Edi, c.Ebp};
      std::copy(r, r + 7, t.registers);
    }
    s.thread_count = suspended;
  }
  if (outcome == ScanOutcome::done && !read_memory_map(s)) outcome = ScanOutcome::map_changed;
  if (outcome == ScanOutcome::done) {
    // Stacks and registers first, so that a block they hold is named by them rather than by the
    // system's copy of a paused thread's registers, which the regions hold too.
    for (std::size_t i = 0; i < s.thread_count; ++i) {
      ScanThread& t = s.threads[i];
      std::uint32_t until = s.readable_until(t.stack_begin);
      if (t.stack_end > t.stack_begin && until > t.stack_begin)
        s.mark_span(t.stack_begin, std::min(until, t.stack_end));
      s.mark_words(t.registers, 7, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(t.registers)));
      s.root_bytes += sizeof t.registers;
    }
    mark_regions(s);
    s.mark_closure();
    s.mark_lost();
    record_outcome(s, f);
  }
  thread_pause_resume(pause);
  QueryPerformanceCounter(&resumed);
  thread_pause_release(pause);
  return outcome;
}

HMODULE own_module() {
  HMODULE m = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&own_module), &m);
  return m;
}

}  // namespace

ScanOutcome run_reach_scan(ScanFigures& f) {
  f = ScanFigures{};
  std::lock_guard<TracerLock> one_at_a_time(scan_lock);
  HMODULE self = own_module();   // the loader's lock is not held yet
  const bool wine = under_wine();
  ScanSpace s;
  ScanOutcome outcome = ScanOutcome::no_memory;
  // The room is taken from the registry's size before its locks; should it have grown past that
  // by the time they are held, once more with the new size.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::size_t blocks = tracer.tracked_blocks();
    if (!s.reserve(blocks + blocks / 8 + 1024)) return ScanOutcome::no_memory;
    ULONG_PTR loader = thread_pause_lock_loader();
    LARGE_INTEGER locked, paused{}, resumed{}, unlocked;
    QueryPerformanceCounter(&locked);
    bool fits = true;
    {
      auto registry = tracer.all_shards();
      if (!registry) {
        outcome = ScanOutcome::gone;
      } else if (!take_snapshot(s, *registry)) {
        fits = false;
      } else {
        plugin_heap_lock();
        s.excluded_count = 0;
        add_excluded(s, self);
        std::size_t bases = plugin_heap_regions(s.excluded + s.excluded_count, s.base_room - s.excluded_count);
        if (bases > s.base_room - s.excluded_count) {
          outcome = ScanOutcome::no_memory;
        } else {
          s.excluded_count += bases;
          outcome = scan_paused(s, f, wine, paused, resumed);
        }
        plugin_heap_unlock();
      }
      QueryPerformanceCounter(&unlocked);
    }
    thread_pause_unlock_loader(loader);
    if (!fits) continue;
    if (outcome == ScanOutcome::done) {
      f.blocks = s.count;
      f.root_bytes = s.root_bytes;
      f.marked_bytes = s.marked_bytes;
      f.threads = static_cast<unsigned>(s.thread_count);
      f.regions = s.root_regions;
      f.pause_ms = elapsed_ms(paused, resumed);
      f.locked_ms = elapsed_ms(locked, unlocked);
      std::lock_guard<TracerLock> hold(kept_lock);
      kept.release();
      kept = s;
      kept_made = true;
      return outcome;
    }
    break;
  }
  s.release();
  return outcome;
}

void scan_forget() {
  std::lock_guard<TracerLock> hold(kept_lock);
  kept.release();
  kept_made = false;
}

bool scan_made() {
  std::lock_guard<TracerLock> hold(kept_lock);
  return kept_made;
}

bool scan_detail(const void* address, ScanDetail& d) {
  auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
  std::lock_guard<TracerLock> hold(kept_lock);
  long i = kept_made ? kept.find(a) : -1;
  if (i < 0 || kept.blocks[i].start != a) return false;
  d.interior = (kept.flags[i] & kMarked) && !(kept.flags[i] & kByStart);
  d.holder_word = kept.holder[i];
  return true;
}

std::vector<HeldByLink> held_by_chain(const void* address) {
  std::vector<HeldByLink> chain;
  auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
  std::lock_guard<TracerLock> hold(kept_lock);
  long i = kept_made ? kept.find(a) : -1;
  if (i < 0 || !(kept.flags[i] & kMarked)) return chain;
  for (std::size_t steps = 0; steps <= kept.count; ++steps) {
    std::uint32_t word = kept.holder[i];
    chain.push_back(HeldByLink{kept.blocks[i].start, word});
    long next = kept.find(word);
    if (next < 0 || !(kept.flags[next] & kMarked)) break;
    i = next;
  }
  return chain;
}

namespace {

// The module and section a word lies in: "zelvin_host.exe .data+0x1a40"; empty when in none.
std::string module_place(std::uint32_t word) {
  HMODULE m = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(word)), &m) || !m)
    return "";
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(m, path, sizeof path);
  std::string file(path, n);
  std::size_t slash = file.find_last_of("\\/");
  if (slash != std::string::npos) file = file.substr(slash + 1);
  auto base = reinterpret_cast<const unsigned char*>(m);
  auto rva = word - static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(m));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* sec = IMAGE_FIRST_SECTION(nt);
  char out[64];
  for (unsigned k = 0; k < nt->FileHeader.NumberOfSections; ++k, ++sec) {
    DWORD size = std::max(sec->Misc.VirtualSize, sec->SizeOfRawData);
    if (rva >= sec->VirtualAddress && rva < sec->VirtualAddress + size) {
      char name[9] = {};
      std::memcpy(name, sec->Name, 8);
      std::snprintf(out, sizeof out, "+0x%x", unsigned(rva - sec->VirtualAddress));
      return class_text(file.c_str()) + " " + class_text(name) + out;
    }
  }
  std::snprintf(out, sizeof out, "+0x%x", unsigned(rva));
  return class_text(file.c_str()) + out;
}

const char* const kRegisterNames[7] = {"eax", "ebx", "ecx", "edx", "esi", "edi", "ebp"};

}  // namespace

std::string root_name(std::uint32_t word) {
  char out[96];
  {
    std::lock_guard<TracerLock> hold(kept_lock);
    for (std::size_t i = 0; kept_made && i < kept.thread_count; ++i) {
      const ScanThread& t = kept.threads[i];
      auto regs = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(t.registers));
      if (word >= regs && word < regs + sizeof t.registers) {
        std::snprintf(out, sizeof out, "registers of thread %u (%s)", t.id, kRegisterNames[(word - regs) / 4]);
        return out;
      }
      if (word >= t.stack_begin && word < t.stack_end) {
        std::snprintf(out, sizeof out, "stack of thread %u (0x%08x, 0x%x below its base)", t.id, word,
                      t.stack_end - word);
        return out;
      }
    }
  }
  std::string place = module_place(word);
  if (!place.empty()) return place;
  MEMORY_BASIC_INFORMATION m;
  const char* kind = "memory";
  if (VirtualQuery(reinterpret_cast<void*>(static_cast<std::uintptr_t>(word)), &m, sizeof m) == sizeof m)
    kind = m.Type == MEM_MAPPED ? "mapped memory" : m.Type == MEM_IMAGE ? "image memory" : "memory not tracked";
  std::snprintf(out, sizeof out, "%s at 0x%08x", kind, word);
  return out;
}

std::string held_by_text(std::uint32_t word) {
  if (!word) return "-";
  {
    std::lock_guard<TracerLock> hold(kept_lock);
    long i = kept_made ? kept.find(word) : -1;
    if (i >= 0) {
      char out[32];
      std::snprintf(out, sizeof out, "0x%08x+%u", kept.blocks[i].start, word - kept.blocks[i].start);
      return out;
    }
  }
  return "root:" + root_name(word);
}
