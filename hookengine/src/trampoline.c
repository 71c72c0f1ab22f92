/* Trampolines. Whole instructions are copied from the target until the 5 bytes of the hook's
   jump are covered; relative branches are re-aimed (short forms widened to near forms, so the
   layout of the copy is known before anything is written), then a jump back to the first byte
   not copied is appended unless the copied code never falls through.

   A call rel32 becomes "push <its return address in the target>; jmp <its destination>": the
   callee sees the return address it would have seen (position-finding "call next; pop" code and
   return-address checks keep working), and returns into the original code, never into the
   trampoline, which may be freed while the callee runs. A call is at least 5 bytes long, so its
   return address always lies beyond the overwritten bytes, and it is the last copied instruction.
   Indirect and far calls are copied as they are, so their callees do return into the trampoline.

   A copied branch to a copied instruction (a loop whose head and branch both lie in the first
   bytes) is aimed at the copy of that instruction. A branch in the code after the copy back into
   the overwritten bytes would land inside the hook's jump: the function is refused when one is
   found in the LOOKAHEAD_BYTES that follow. Branch targets are computed modulo 2^32, as the
   processor does. */
#include "trampoline.h"

#include <string.h>

#include "memory/exec_memory.h"
#include "x86/x86_length.h"

#define LOOKAHEAD_BYTES 64

static bool is_padding_byte(uint8_t b)
{
    return b == 0xCC || b == 0x90 || b == 0x00;
}

static bool is_padding(const uint8_t *p, unsigned n)
{
    if (exec_memory_executable_span(p, n) < n)
        return false;
    for (unsigned i = 0; i < n; i++)
        if (!is_padding_byte(p[i]))
            return false;
    return true;
}

static void put_rel32(uint8_t *at, const uint8_t *next_insn, const uint8_t *dest)
{
    int32_t rel = (int32_t)((uintptr_t)dest - (uintptr_t)next_insn);
    memcpy(at, &rel, 4);
}

static bool is_relative(const x86_insn *in)
{
    return in->flow == X86_FLOW_JMP_REL || in->flow == X86_FLOW_JCC_REL || in->flow == X86_FLOW_LOOP_REL ||
           in->flow == X86_FLOW_CALL_REL;
}

/* Where the relative branch in at goes, modulo 2^32 (target code may sit near either end). */
static uint8_t *branch_dest(const uint8_t *at, const x86_insn *in)
{
    return (uint8_t *)((uintptr_t)at + in->length + (uint32_t)in->rel);
}

/* Whether an instruction after the copied ones, up to LOOKAHEAD_BYTES beyond them, branches into
   the overwritten bytes other than the entry, [target + 1, target + overwritten). The look stops
   at int3 padding and at bytes that do not decode. */
static bool later_branch_into(uint8_t *target, unsigned copied, unsigned overwritten)
{
    uint8_t *at = target + copied;
    size_t avail = exec_memory_executable_span(at, LOOKAHEAD_BYTES);
    for (size_t pos = 0; pos < avail && at[pos] != 0xCC;) {
        x86_insn in;
        if (!x86_decode(at + pos, avail - pos, &in))
            break;
        /* 16-bit displacements (66 prefix) truncate the instruction pointer: not followed. */
        if (is_relative(&in) && in.rel_size != 2) {
            uintptr_t offset = (uintptr_t)branch_dest(at + pos, &in) - (uintptr_t)target;
            if (offset - 1 < overwritten - 1)
                return true;
        }
        pos += in.length;
    }
    return false;
}

bool trampoline_build(uint8_t *target, uint8_t *slot, unsigned slot_size, trampoline *t)
{
    x86_insn insns[TRAMPOLINE_MAX_INSNS];
    uint8_t *dests[TRAMPOLINE_MAX_INSNS];
    unsigned old_pos = 0, new_pos = 0, count = 0;
    bool falls_through = true;

    memset(t, 0, sizeof *t);
    while (old_pos < JMP_REL32_SIZE) {
        if (count == TRAMPOLINE_MAX_INSNS)
            return false;
        x86_insn *in = &insns[count];
        size_t avail = exec_memory_executable_span(target + old_pos, 15);
        if (!x86_decode(target + old_pos, avail, in) || old_pos + in->length > TRAMPOLINE_MAX_COPY)
            return false;

        unsigned new_size = in->length;
        dests[count] = NULL;
        if (in->flow == X86_FLOW_OTHER_REL)
            return false;
        if (is_relative(in)) {
            /* A 16-bit displacement (66 prefix) truncates the instruction pointer: not movable. */
            if (in->rel_size == 2)
                return false;
            uint8_t *dest = branch_dest(target + old_pos, in);
            bool into_patch = (uintptr_t)dest - (uintptr_t)target < JMP_REL32_SIZE;
            /* loop/jecxz have no near form; only a copy that stays inside the trampoline works. */
            if (in->flow == X86_FLOW_LOOP_REL && !into_patch)
                return false;
            dests[count] = dest;
            if (in->flow == X86_FLOW_JMP_REL)
                new_size = 5;
            else if (in->flow == X86_FLOW_CALL_REL)
                new_size = 10;
            else if (in->flow == X86_FLOW_JCC_REL)
                new_size = 6;
            if ((in->flow == X86_FLOW_JMP_REL && !into_patch) || in->flow == X86_FLOW_CALL_REL)
                falls_through = false;
        }
        if (in->flow == X86_FLOW_RET || in->flow == X86_FLOW_JMP_INDIRECT)
            falls_through = false;

        t->old_offset[count] = (uint8_t)old_pos;
        t->new_offset[count] = (uint8_t)new_pos;
        old_pos += in->length;
        new_pos += new_size;
        count++;
        if (!falls_through)
            break;
    }
    if (falls_through)
        new_pos += JMP_REL32_SIZE;
    if (new_pos > slot_size)
        return false;

    /* A branch into the first bytes must land on a copied instruction. */
    uint8_t *internal[TRAMPOLINE_MAX_INSNS];
    for (unsigned i = 0; i < count; i++) {
        internal[i] = NULL;
        if (!dests[i] || (uintptr_t)dests[i] - (uintptr_t)target >= JMP_REL32_SIZE)
            continue;
        unsigned j = 0;
        while (j < count && target + t->old_offset[j] != dests[i])
            j++;
        if (j == count)
            return false;
        internal[i] = slot + t->new_offset[j];
    }

    t->target = target;
    t->code = slot;
    t->insn_count = (uint8_t)count;
    t->code_size = (uint8_t)new_pos;
    t->patch_at = target;
    t->patch_size = JMP_REL32_SIZE;
    t->tail_jump = NO_TAIL_JUMP;
    if (old_pos < JMP_REL32_SIZE) {
        /* The function is shorter than the jump. */
        if (is_padding(target + old_pos, JMP_REL32_SIZE - old_pos)) {
            /* padding after it takes the rest of the jump */
        } else if (old_pos >= 2 && is_padding(target - JMP_REL32_SIZE, JMP_REL32_SIZE)) {
            t->patch_at = target - JMP_REL32_SIZE;
            t->patch_size = JMP_REL32_SIZE + 2;
            t->patch_above = true;
        } else {
            return false;
        }
    }
    if (later_branch_into(target, old_pos, t->patch_above ? 2 : JMP_REL32_SIZE))
        return false;

    for (unsigned i = 0; i < count; i++) {
        const x86_insn *in = &insns[i];
        const uint8_t *src = target + t->old_offset[i];
        uint8_t *dst = slot + t->new_offset[i];
        uint8_t *dest = internal[i] ? internal[i] : dests[i];
        switch (in->flow) {
        case X86_FLOW_JMP_REL:
            dst[0] = 0xE9;
            put_rel32(dst + 1, dst + 5, dest);
            break;
        case X86_FLOW_CALL_REL: {
            uint32_t return_address = (uint32_t)(uintptr_t)(src + in->length);
            dst[0] = 0x68; /* push imm32 */
            memcpy(dst + 1, &return_address, 4);
            dst[5] = 0xE9;
            put_rel32(dst + 6, dst + 10, dest);
            t->tail_jump = (uint8_t)(t->new_offset[i] + 5);
            t->tail_jump_dest = dest;
            break;
        }
        case X86_FLOW_JCC_REL:
            dst[0] = 0x0F;
            dst[1] = (uint8_t)(0x80 | (in->opcode & 0x0F));
            put_rel32(dst + 2, dst + 6, dest);
            break;
        case X86_FLOW_LOOP_REL: {
            int32_t rel = (int32_t)((uintptr_t)dest - (uintptr_t)(dst + in->length));
            if (rel < -128 || rel > 127)
                return false;
            memcpy(dst, src, in->length);
            dst[in->length - 1] = (uint8_t)(int8_t)rel;
            break;
        }
        default:
            memcpy(dst, src, in->length);
            break;
        }
    }
    if (falls_through) {
        uint8_t *jmp = slot + new_pos - JMP_REL32_SIZE;
        jmp[0] = 0xE9;
        put_rel32(jmp + 1, jmp + 5, target + old_pos);
        t->tail_jump = (uint8_t)(new_pos - JMP_REL32_SIZE);
        t->tail_jump_dest = target + old_pos;
    }
    return true;
}
