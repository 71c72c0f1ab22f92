/* The decoder's opcode maps: one row per opcode of the one-byte map and of the 0F, 0F 38 and
   0F 3A maps, giving what follows the opcode byte. */
#ifndef ZELVIN_X86_OPCODE_MAPS_H
#define ZELVIN_X86_OPCODE_MAPS_H

#include <stdint.h>

enum x86_operand_flags {
    OP_NONE = 0,
    OP_MODRM = 1 << 0,       /* a ModRM byte follows, with its SIB and displacement */
    OP_IMM8 = 1 << 1,        /* 8-bit immediate */
    OP_IMM16 = 1 << 2,       /* 16-bit immediate, whatever the operand size */
    OP_IMMZ = 1 << 3,        /* 16- or 32-bit immediate, by operand size (66 prefix) */
    OP_MOFFS = 1 << 4,       /* memory offset, 16 or 32 bits by address size (67 prefix) */
    OP_FARPTR = 1 << 5,      /* far pointer: 16- or 32-bit offset by operand size, then a selector */
    OP_REL8 = 1 << 6,        /* 8-bit branch displacement */
    OP_RELZ = 1 << 7,        /* 16- or 32-bit branch displacement, by operand size */
    OP_IMM_IF_TEST = 1 << 8, /* F6/F7: the immediate is there only for /0 and /1 (test) */
    OP_MOD_IS_REG = 1 << 9,  /* mov to/from control and debug registers: ModRM is always a register */
    OP_IMM_IF_SSE4A = 1 << 10, /* 0F 78: with 66 or F2 (extrq/insertq) two 8-bit immediates follow */
    OP_PREFIX = 1 << 11,     /* a prefix byte, not an opcode */
    OP_ESCAPE = 1 << 12,     /* 0F: the opcode continues in the next byte */
    OP_VEX_IF_11 = 1 << 13,  /* C4/C5/62: VEX/EVEX when the next byte's top two bits are 11 */
    OP_XOP_IF_MAP = 1 << 14, /* 8F: XOP when the next byte's map field is 8 or more */
    OP_INVALID = 1 << 15,    /* undefined in 32-bit mode */
    OP_REG_FORM_ONLY = 1 << 16, /* only ModRM register forms (mod 11) are defined */
    OP_MEM_FORM_ONLY = 1 << 17, /* only ModRM memory forms (mod 00, 01, 10) are defined */
    OP_F3_C0_ONLY = 1 << 18,    /* defined only with ModRM C0 and F3 the last of the F2/F3 prefixes */
};

typedef struct x86_opcode_row {
    uint32_t operands;  /* x86_operand_flags */
    uint8_t flow;       /* x86_flow (for FF and C7 the decoder refines it by ModRM) */
    uint8_t valid_regs; /* for a group: bit n set when /n is defined; 0 when every /n is */
    const char *name;
} x86_opcode_row;

#ifdef __cplusplus
extern "C" {
#endif

extern const x86_opcode_row x86_map_one_byte[256];
extern const x86_opcode_row x86_map_0f[256];
extern const x86_opcode_row x86_map_0f38[256];
extern const x86_opcode_row x86_map_0f3a[256];

#ifdef __cplusplus
}
#endif

#endif
