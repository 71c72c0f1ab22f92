/* Building a trampoline: the target's first instructions, relocated, then a jump back. */
#ifndef ZELVIN_TRAMPOLINE_H
#define ZELVIN_TRAMPOLINE_H

#include <stdbool.h>
#include <stdint.h>

#define JMP_REL32_SIZE 5
#define TRAMPOLINE_MAX_INSNS 8   /* copied instructions */
#define TRAMPOLINE_MAX_COPY 32   /* bytes of copied code */

typedef struct trampoline {
    uint8_t *target;
    uint8_t *code;          /* the slot holding the trampoline */
    /* The bytes the hook overwrites: the target's first 5, or for a function too short for them,
       the 5 bytes of padding above it and the target's first 2 (a short jump up into them). */
    uint8_t *patch_at;
    uint8_t patch_size;
    bool patch_above;
    /* Instruction boundaries: old_offset[i] in the target corresponds to new_offset[i] in the
       trampoline; a thread stopped at one is moved to the other when the hook changes. */
    uint8_t insn_count;
    uint8_t old_offset[TRAMPOLINE_MAX_INSNS];
    uint8_t new_offset[TRAMPOLINE_MAX_INSNS];
    uint8_t code_size;      /* bytes of trampoline code, the jump back included */
    /* The jump the trampoline ends with (back to the target, or on to a call's destination),
       where a thread may stop too: on disable it is sent on to tail_jump_dest directly. */
    uint8_t tail_jump;      /* offset in code; NO_TAIL_JUMP when the copy ends in ret or jmp */
    uint8_t *tail_jump_dest;
} trampoline;

#define NO_TAIL_JUMP 0xFF

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the trampoline for target in slot (slot_size bytes). False when the target's first
   instructions cannot be relocated safely. */
bool trampoline_build(uint8_t *target, uint8_t *slot, unsigned slot_size, trampoline *out);

#ifdef __cplusplus
}
#endif

#endif
