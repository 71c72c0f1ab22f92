#pragma once
// The stacks of the host's allocations: $Zelvin_stack_depth return addresses per allocation
// (1, the default, keeps the single site and records no stack), walked from the hook's frame
// and stored once each in one table for the plug-in's life.
#include <cstdint>
#include <string>

#include "tracer/attribution/frames/stack_table.h"

class SiteNames;

// Script variable: return addresses recorded per allocation. The host writes it through its
// address; read with a relaxed load. A value below 1 or above kMaxStackDepth is set to that end by
// the next allocation or console command that reads it; the next console command of the plug-in's
// says so in one line.
extern int Zelvin_stack_depth;
constexpr unsigned kMaxStackDepth = StackTable::kMaxDepth;

// Sets an out-of-range depth to its end and prints the line for a depth set so since the last
// call, if any. Only where the host's print may be called: a console command, on the console's
// thread.
void settle_stack_depth();

// A record's stack id: 0 when no stack beyond the site was taken, kStackNotStored when one was
// walked but the table could not keep it.
constexpr std::uint32_t kStackNotStored = 0xFFFFFFFFu;

// The table, made on first use and never destroyed: a detour may still run on another thread
// while the plug-in's statics are torn down at process exit.
StackTable& allocation_stacks();

// The stack of the allocation whose hook has frame pointer `frame`, on the running thread. The
// default depth is answered here, in the caller: every allocation asks, and most take no stack.
std::uint32_t walked_allocation_stack(const void* frame, int depth);
inline std::uint32_t allocation_stack(const void* frame) {
  int depth = __atomic_load_n(&Zelvin_stack_depth, __ATOMIC_RELAXED);
  return depth == 1 ? 0 : walked_allocation_stack(frame, depth);
}

// The registry file's stack column: the frames named as sites are, innermost first, one blank
// apart (the site alone for stack 0; "?" for a stack not stored).
std::string stack_text(std::uint32_t stack, const void* site, SiteNames& sites);
