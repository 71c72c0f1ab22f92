#pragma once
// The test program's own operator new and delete stand for the plug-in's heap: tests make it run
// out, refuse large blocks, count what it hands out, or send its releases to the host. A block it
// takes back is spoiled before it is freed, so a read after release never finds what it held.
#include <cstddef>

extern bool fail_allocations;              // every operator new throws std::bad_alloc
extern std::size_t largest_allocation;     // larger requests throw std::bad_alloc (0: no limit)
extern std::size_t plugin_allocations;     // operator new calls that returned a block
// When set, asked first by every operator new: true refuses that block (a test that needs the
// heap to fail at one moment, seen from the allocating thread).
extern bool (*refuse_allocation)(std::size_t size);
// 0 to 255: every block handed out is first filled with that byte, as a heap's reused memory may
// hold anything (-1: as malloc leaves it).
extern int fill_new_blocks;
// Releases go through the hooked operator delete, as in a build whose heap is the host's.
extern bool releases_reach_host;
