/* Executable memory for trampolines: VirtualAlloc'ed pages split into fixed-size slots. */
#ifndef ZELVIN_EXEC_MEMORY_H
#define ZELVIN_EXEC_MEMORY_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define EXEC_SLOT_SIZE 64

/* A free slot of EXEC_SLOT_SIZE bytes, readable, writable and executable; NULL when out of memory. */
void *exec_slot_alloc_locked(void);

/* Gives a slot back; a page whose slots are all free is released. */
void exec_slot_free_locked(void *slot);

/* Releases every page (at uninitialisation; every slot must be unused by then). */
void exec_memory_release_all_locked(void);

/* How many bytes from p onwards (at most want) lie in committed executable memory. */
size_t exec_memory_executable_span(const void *p, size_t want);

#endif
