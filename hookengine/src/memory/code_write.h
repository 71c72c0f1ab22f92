/* Writing over code that threads may be running. */
#ifndef ZELVIN_CODE_WRITE_H
#define ZELVIN_CODE_WRITE_H

#include <stdint.h>

/* Replaces the n bytes (2 to 8) at entry, the start of a run of instructions, so that a thread
   arriving at entry at any moment runs either the old instructions or the new ones, never a mix:
   the bytes change in one locked store when they lie in one aligned 8-byte word; otherwise the
   first two become a jump to itself (one store), then the rest is written, then the first two
   (one store). A thread already past entry, inside the bytes, is not covered: it must be frozen
   and moved out first. The bytes must be writable. */
void code_write_entry(uint8_t *entry, const uint8_t *bytes, unsigned n);

#endif
