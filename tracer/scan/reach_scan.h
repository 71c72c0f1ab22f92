#pragma once
// The reachability scan: which tracked blocks no pointer of the game reaches.
//
// Conservative, as leak checkers mark: every aligned 32-bit word of the roots that points into a
// tracked block (at its start or inside it) marks that block, and a marked block's words are read
// in turn. The roots are every committed, writable region of the process but the tracked blocks
// themselves and the plug-in's own memory (its module, its private heap, the scan's thread): the
// host's and other modules' data, the heaps' memory that the plug-in does not track (a block the
// game got from the C runtime's malloc holds what it points to), and every paused thread's stack
// from its stack pointer up, and its registers. Blocks no root reaches are lost; a lost block
// that only other lost blocks reach is "lost, held by lost" (the first of a dropped chain is lost,
// the rest held by lost; of a lost cycle, the block met first is lost).
//
// While it runs, every shard of the registry is locked (an allocating thread waits in its detour)
// and every other thread is paused with the hooking engine's freezing. Everything it needs is
// reserved before: inside the pause it takes no lock, allocates nothing, prints nothing, and reads
// only memory that the process's map, taken inside the pause, shows committed and readable.
//
// Each record's two-bit Reach (tracer/attribution/identity/reach.h) is written while the registry is still
// locked; the scan's sorted snapshot is kept until the next scan, with each block's first holder
// (the address of the word that marked it) and whether only interior pointers reached it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tracer/attribution/identity/reach.h"

enum class ScanOutcome {
  done,
  no_memory,     // the plug-in's heap refused the scan's snapshot: nothing changed
  gone,          // the tracer is being torn down
  not_paused,    // a thread could not be paused, or the threads could not be listed: nothing changed
  map_changed,   // the process's memory map outgrew the room reserved for it: nothing changed
};

struct ScanFigures {
  std::size_t blocks = 0;             // tracked blocks scanned
  std::uint64_t block_bytes = 0;      // their bytes
  std::size_t held = 0, interior = 0, lost = 0, lost_by_lost = 0;
  std::uint64_t lost_bytes = 0, lost_by_lost_bytes = 0;
  std::uint64_t root_bytes = 0;       // bytes of roots read (regions, stacks, registers)
  std::uint64_t marked_bytes = 0;     // bytes of marked blocks read
  unsigned threads = 0;               // threads paused
  unsigned regions = 0;               // root regions read
  double pause_ms = 0;                // from the first suspension to the last resumption
  double locked_ms = 0;               // the registry locked (allocations waited)
};

// Runs one scan on the calling thread (which is not paused: the console command runs it on a
// thread of its own, so that the game's thread that called it is paused and read like any other).
ScanOutcome run_reach_scan(ScanFigures& figures);

// What the latest scan kept of a block, looked up by its address (false: no scan has seen it).
struct ScanDetail {
  bool interior = false;              // held only through pointers into its middle
  std::uint32_t holder_word = 0;      // the word that marked it first (0: none, a lost block)
};
bool scan_made();
// Drops what the latest scan kept (for tests, which start each from no scan).
void scan_forget();
bool scan_detail(const void* address, ScanDetail& detail);

// One link of a held-by chain, from the block asked about out to the root: the block, and the
// word that marked it first. The last link's word lies in no tracked block: the root.
struct HeldByLink {
  std::uint32_t block;
  std::uint32_t word;
};
// The chain of the block at `address` as the latest scan marked it, innermost first; empty when
// the scan did not see the block or found it lost. Stops at a loop.
std::vector<HeldByLink> held_by_chain(const void* address);

// The root a word lies in, as people read it: "zelvin_host.exe .data+0x1a40", "stack of thread
// 1234", "registers of thread 1234 (esi)", "memory at 0x00c01000 (heap, not tracked)".
std::string root_name(std::uint32_t word);
// The same in short, for the saved file's held_by column (the rule of names applied).
std::string held_by_text(std::uint32_t holder_word);
