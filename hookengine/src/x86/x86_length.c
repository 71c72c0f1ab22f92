/* Length decoding of 32-bit x86 instructions, driven by the opcode maps. */
#include "x86/x86_length.h"

#include <stdbool.h>
#include <string.h>

#include "x86/x86_opcode_maps.h"

#define X86_MAX_LENGTH 15

typedef struct cursor {
    const uint8_t *code;
    size_t pos;
    size_t limit; /* min(avail, 15) */
} cursor;

static bool take(cursor *c, uint8_t *byte)
{
    if (c->pos >= c->limit)
        return false;
    *byte = c->code[c->pos++];
    return true;
}

static bool peek(const cursor *c, uint8_t *byte)
{
    if (c->pos >= c->limit)
        return false;
    *byte = c->code[c->pos];
    return true;
}

/* Steps over ModRM, SIB and displacement; returns the ModRM byte through *modrm. */
static bool skip_modrm(cursor *c, bool address16, bool mod_is_register, uint8_t *modrm)
{
    if (!take(c, modrm))
        return false;
    unsigned mod = *modrm >> 6, rm = *modrm & 7;
    if (mod == 3 || mod_is_register)
        return true;
    size_t displacement;
    if (address16) {
        /* 16-bit forms: no SIB; [disp16] replaces [bp] when mod is 00. */
        displacement = mod == 1 ? 1 : mod == 2 ? 2 : (rm == 6 ? 2 : 0);
    } else {
        displacement = mod == 1 ? 1 : mod == 2 ? 4 : (rm == 5 ? 4 : 0);
        if (rm == 4) {
            uint8_t sib;
            if (!take(c, &sib))
                return false;
            if (mod == 0 && (sib & 7) == 5)
                displacement = 4; /* no base register: disp32 */
        }
    }
    c->pos += displacement;
    return c->pos <= c->limit;
}

/* VEX (C4, C5), EVEX (62) and XOP (8F) instructions. c->pos is at the first payload byte.
   Returns false for an undefined map. */
static bool decode_vex_family(cursor *c, uint8_t lead, bool address16, x86_insn *out)
{
    unsigned map;
    uint8_t byte, opcode;
    switch (lead) {
    case 0xC5: /* C5 [R vvvv L pp] opcode */
        map = 1;
        c->pos += 1;
        break;
    case 0xC4: /* C4 [RXB mmmmm] [W vvvv L pp] opcode */
    case 0x8F: /* 8F [RXB mmmmm] [W vvvv L pp] opcode: XOP */
        if (!peek(c, &byte))
            return false;
        map = byte & 0x1F;
        c->pos += 2;
        break;
    default: /* 62 [RXBR' 0 mmm] [W vvvv 1 pp] [z L'L b V' aaa] opcode: EVEX */
        if (!peek(c, &byte))
            return false;
        map = byte & 0x07;
        c->pos += 3;
        break;
    }
    if (!take(c, &opcode))
        return false;
    out->opcode = opcode;

    bool has_modrm = true;
    size_t immediate = 0;
    if (lead == 0x8F) {
        if (map == 8)
            immediate = 1;
        else if (map == 0xA)
            immediate = 4;
        else if (map != 9)
            return false;
        out->name = "XOP";
    } else {
        switch (map) {
        case 1: /* the 0F map */
            if (lead != 0x62 && opcode == 0x77)
                has_modrm = false; /* vzeroupper / vzeroall */
            if (x86_map_0f[opcode].operands & OP_IMM8)
                immediate = 1;
            break;
        case 2: /* the 0F 38 map */
            break;
        case 3: /* the 0F 3A map */
            immediate = 1;
            break;
        case 5:
        case 6: /* EVEX-only maps of the half-precision instructions */
            if (lead != 0x62)
                return false;
            break;
        default:
            return false;
        }
        out->name = lead == 0x62 ? "EVEX" : "VEX";
    }
    uint8_t modrm;
    if (has_modrm && !skip_modrm(c, address16, false, &modrm))
        return false;
    c->pos += immediate;
    return c->pos <= c->limit;
}

size_t x86_decode(const uint8_t *code, size_t avail, x86_insn *out)
{
    cursor c = { code, 0, avail < X86_MAX_LENGTH ? avail : X86_MAX_LENGTH };
    bool operand16 = false, address16 = false, repne = false;
    uint8_t last_rep = 0; /* F2 or F3, whichever came last: it selects the instruction */
    uint8_t byte;
    memset(out, 0, sizeof *out);

    const x86_opcode_row *row;
    for (;;) {
        if (!take(&c, &byte))
            return 0;
        row = &x86_map_one_byte[byte];
        if (!(row->operands & OP_PREFIX))
            break;
        if (byte == 0x66)
            operand16 = true;
        else if (byte == 0x67)
            address16 = true;
        else if (byte == 0xF2)
            repne = true;
        if (byte == 0xF2 || byte == 0xF3)
            last_rep = byte;
    }
    uint8_t lead = byte;

    if (row->operands & OP_ESCAPE) {
        if (!take(&c, &byte))
            return 0;
        row = &x86_map_0f[byte];
        if (row->operands & OP_ESCAPE) {
            const x86_opcode_row *map = byte == 0x38 ? x86_map_0f38 : x86_map_0f3a;
            if (!take(&c, &byte))
                return 0;
            row = &map[byte];
        }
    } else if (row->operands & (OP_VEX_IF_11 | OP_XOP_IF_MAP)) {
        uint8_t next;
        if (!peek(&c, &next))
            return 0;
        bool extended = (row->operands & OP_VEX_IF_11) ? (next >> 6) == 3 : (next & 0x1F) >= 8;
        if (extended) {
            if (!decode_vex_family(&c, lead, address16, out))
                return 0;
            out->length = (uint8_t)c.pos;
            out->flow = X86_FLOW_NEXT;
            return c.pos;
        }
    }
    if (row->operands & OP_INVALID)
        return 0;
    out->opcode = byte;
    out->name = row->name;
    out->flow = row->flow;

    uint32_t ops = row->operands;
    uint8_t modrm = 0;
    if ((ops & OP_MODRM) && !skip_modrm(&c, address16, (ops & OP_MOD_IS_REG) != 0, &modrm))
        return 0;
    unsigned reg = (modrm >> 3) & 7;
    bool xabort_xbegin = (lead == 0xC6 || lead == 0xC7) && modrm == 0xF8;
    if (row->valid_regs && !(row->valid_regs & (1u << reg)) && !xabort_xbegin)
        return 0;
    if ((ops & OP_REG_FORM_ONLY) && (modrm >> 6) != 3)
        return 0;
    if ((ops & OP_MEM_FORM_ONLY) && (modrm >> 6) == 3)
        return 0;
    if ((ops & OP_F3_C0_ONLY) && (last_rep != 0xF3 || modrm != 0xC0))
        return 0;

    size_t immediate = 0;
    if (ops & OP_IMM8)
        immediate += 1;
    if (ops & OP_IMM16)
        immediate += 2;
    if (ops & OP_IMMZ)
        immediate += operand16 ? 2 : 4;
    if (ops & OP_MOFFS)
        immediate += address16 ? 2 : 4;
    if (ops & OP_FARPTR)
        immediate += (operand16 ? 2 : 4) + 2;
    if ((ops & OP_IMM_IF_TEST) && reg > 1)
        immediate = 0;
    if ((ops & OP_IMM_IF_SSE4A) && (operand16 || repne))
        immediate += 2;
    size_t rel = 0;
    if (ops & OP_REL8)
        rel = 1;
    if (ops & OP_RELZ)
        rel = operand16 ? 2 : 4;

    /* Opcodes whose flow depends on ModRM. */
    if (lead == 0xFF && (ops & OP_MODRM) && (reg == 4 || reg == 5))
        out->flow = X86_FLOW_JMP_INDIRECT;
    if (lead == 0xC7 && xabort_xbegin) { /* xbegin rel16/32 */
        out->flow = X86_FLOW_OTHER_REL;
        rel = immediate;
        immediate = 0;
    }

    c.pos += immediate + rel;
    if (c.pos > c.limit)
        return 0;
    if (rel) {
        const uint8_t *p = code + c.pos - rel;
        out->rel_size = (uint8_t)rel;
        out->rel = rel == 1 ? (int8_t)p[0]
                 : rel == 2 ? (int16_t)(p[0] | p[1] << 8)
                            : (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                                        (uint32_t)p[3] << 24);
    }
    out->length = (uint8_t)c.pos;
    return c.pos;
}
