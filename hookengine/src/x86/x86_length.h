/* Instruction-length decoder for 32-bit x86 code, and what a relocated copy of an instruction
   needs to know about its control flow. */
#ifndef ZELVIN_X86_LENGTH_H
#define ZELVIN_X86_LENGTH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* How control leaves an instruction. */
typedef enum x86_flow {
    X86_FLOW_NEXT = 0,     /* falls through to the next instruction (calls through memory too) */
    X86_FLOW_RET,          /* ret, retf, iret */
    X86_FLOW_JMP_REL,      /* jmp rel8 / rel16 / rel32 */
    X86_FLOW_JCC_REL,      /* jcc rel8 / rel16 / rel32 */
    X86_FLOW_LOOP_REL,     /* loop, loope, loopne, jecxz: rel8 only, no near form exists */
    X86_FLOW_CALL_REL,     /* call rel16 / rel32 */
    X86_FLOW_OTHER_REL,    /* another instruction with a relative operand (xbegin) */
    X86_FLOW_JMP_INDIRECT, /* jmp through a register or memory, or far jmp: never falls through */
} x86_flow;

typedef struct x86_insn {
    uint8_t length;     /* bytes, 1..15 */
    uint8_t flow;       /* an x86_flow */
    uint8_t opcode;     /* the last opcode byte (a jcc's condition is its low nibble) */
    uint8_t rel_size;   /* bytes of the relative operand at the end of the instruction, 0 if none */
    int32_t rel;        /* the relative operand, sign-extended */
    const char *name;   /* the opcode row's name, for diagnostics */
} x86_insn;

/* Decodes the instruction at code, reading at most avail bytes. Returns its length, or 0 when the
   bytes are not a valid instruction or it would run past avail (or past 15 bytes). */
size_t x86_decode(const uint8_t *code, size_t avail, x86_insn *out);

#ifdef __cplusplus
}
#endif

#endif
