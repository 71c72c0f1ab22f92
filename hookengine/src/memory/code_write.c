/* Writing over live code: every state a thread arriving at the entry can see is whole code. */
#include "memory/code_write.h"

#include <string.h>
#include <windows.h>

#include "x86/x86_jumps.h"

/* Two bytes in one store wherever they lie: xchg with memory is locked, so it stays one store
   even across a cache line. */
static void store_two(uint8_t *at, const uint8_t *bytes)
{
    uint16_t value;
    memcpy(&value, bytes, sizeof value);
    __asm__ volatile("xchgw %w0, (%1)" : "+r"(value) : "r"(at) : "memory");
}

/* The n bytes at at, inside one aligned 8-byte word, in one locked store of the whole word. */
static void store_in_word(uint8_t *at, const uint8_t *bytes, unsigned n)
{
    volatile LONG64 *word = (volatile LONG64 *)((uintptr_t)at & ~(uintptr_t)7);
    unsigned offset = (unsigned)((uintptr_t)at & 7);
    LONG64 seen = *word; /* two loads, maybe torn: the exchange then fails and reports the word */
    for (;;) {
        LONG64 old = seen, want = seen;
        memcpy((uint8_t *)&want + offset, bytes, n);
        seen = InterlockedCompareExchange64(word, want, old);
        if (seen == old)
            return;
    }
}

void code_write_entry(uint8_t *entry, const uint8_t *bytes, unsigned n)
{
    if (((uintptr_t)entry & 7) + n <= 8) {
        store_in_word(entry, bytes, n);
        return;
    }
    if (n == 2) {
        store_two(entry, bytes);
        return;
    }
    /* A thread arriving meanwhile waits in the spin until the last store lets it through. */
    const jmp_rel8 spin = { JMP_REL8_OPCODE, -(int8_t)sizeof(jmp_rel8) };
    store_two(entry, (const uint8_t *)&spin);
    memcpy(entry + 2, bytes + 2, n - 2);
    store_two(entry, bytes);
}
