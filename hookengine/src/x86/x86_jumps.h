/* The jumps the engine writes, laid out as the processor reads them. */
#ifndef ZELVIN_X86_JUMPS_H
#define ZELVIN_X86_JUMPS_H

#include <stdint.h>

typedef struct __attribute__((packed)) jmp_rel32 {
    uint8_t opcode;   /* E9 */
    int32_t rel;      /* from the end of the jump */
} jmp_rel32;

typedef struct __attribute__((packed)) jmp_rel8 {
    uint8_t opcode;   /* EB */
    int8_t rel;       /* from the end of the jump; -2 is a jump to itself */
} jmp_rel8;

#define JMP_REL32_OPCODE 0xE9
#define JMP_REL8_OPCODE 0xEB

_Static_assert(sizeof(jmp_rel32) == 5 && sizeof(jmp_rel8) == 2, "jumps are packed");

#endif
