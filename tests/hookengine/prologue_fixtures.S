/* Functions whose first bytes have the shapes the hooking engine must relocate. Their bytes are
   spelled out so that the assembler cannot pick other encodings. Unless noted they are cdecl,
   take one int and return an int; the "thiscall" ones take their object in ECX (called as
   fastcall). The C++ side declares each label as a byte array. */
    .intel_syntax noprefix
    .text

    .data
    .globl _fixture_flag
_fixture_flag:  .long 1
    .globl _fixture_value
_fixture_value: .long 41
    .text

#define FIXTURE(name) .p2align 4, 0xcc; .globl _##name; _##name:

/* push ebp / mov ebp, esp / mov eax, [ebp+8]: returns x + 1 */
FIXTURE(fixture_plain)
    .byte 0x55                  /* push ebp */
    .byte 0x8b, 0xec            /* mov ebp, esp */
    .byte 0x8b, 0x45, 0x08      /* mov eax, [ebp+8] */
    .byte 0x40                  /* inc eax */
    .byte 0x5d                  /* pop ebp */
    .byte 0xc3                  /* ret */

/* An aligned frame testing a global byte: returns 1 when fixture_flag is set. */
FIXTURE(fixture_aligned_frame)
    .byte 0x55                  /* push ebp */
    .byte 0x8b, 0xec            /* mov ebp, esp */
    .byte 0x83, 0xe4, 0xf8      /* and esp, -8 */
    .byte 0x80, 0x3d            /* cmp byte ptr [fixture_flag], 0 */
    .long _fixture_flag
    .byte 0x00
    .byte 0x0f, 0x95, 0xc0      /* setne al */
    .byte 0x0f, 0xb6, 0xc0      /* movzx eax, al */
    .byte 0xc9                  /* leave */
    .byte 0xc3                  /* ret */

/* Four pushes and a load from a global: returns fixture_value. */
FIXTURE(fixture_pushes_global)
    .byte 0x51, 0x53, 0x55, 0x56 /* push ecx / ebx / ebp / esi */
    .byte 0x8b, 0x35            /* mov esi, [fixture_value] */
    .long _fixture_value
    .byte 0x8b, 0xc6            /* mov eax, esi */
    .byte 0x5e, 0x5d, 0x5b, 0x59 /* pop esi / ebp / ebx / ecx */
    .byte 0xc3

/* thiscall: sets bit 3 of the dword at [ecx+0x18] and returns that dword. */
FIXTURE(fixture_this_or)
    .byte 0x56                  /* push esi */
    .byte 0x8b, 0xf1            /* mov esi, ecx */
    .byte 0x83, 0x4e, 0x18, 0x08 /* or dword ptr [esi+0x18], 8 */
    .byte 0x8b, 0x46, 0x18      /* mov eax, [esi+0x18] */
    .byte 0x5e                  /* pop esi */
    .byte 0xc3

/* thiscall: clears bits 0 and 1 of [ecx+0x18] and returns that dword. */
FIXTURE(fixture_this_and)
    .byte 0x51, 0x53, 0x56      /* push ecx / ebx / esi */
    .byte 0x8b, 0xf1            /* mov esi, ecx */
    .byte 0x83, 0x66, 0x18, 0xfc /* and dword ptr [esi+0x18], -4 */
    .byte 0x8b, 0x46, 0x18      /* mov eax, [esi+0x18] */
    .byte 0x5e, 0x5b, 0x59      /* pop esi / ebx / ecx */
    .byte 0xc3

/* thiscall: clears bit 3 of [ecx+0x18], returns it plus the dword at [ecx+0x2c]. */
FIXTURE(fixture_this_no_frame)
    .byte 0x83, 0x61, 0x18, 0xf7 /* and dword ptr [ecx+0x18], -9 */
    .byte 0x8b, 0x51, 0x2c      /* mov edx, [ecx+0x2c] */
    .byte 0x8b, 0x41, 0x18      /* mov eax, [ecx+0x18] */
    .byte 0x03, 0xc2            /* add eax, edx */
    .byte 0xc3

/* Starts with a call rel32: returns fixture_helper() + x, fixture_helper returning 100. */
FIXTURE(fixture_call_first)
    .byte 0xe8                  /* call fixture_helper */
    .long _fixture_helper - (. + 4)
    .byte 0x03, 0x44, 0x24, 0x04 /* add eax, [esp+4] */
    .byte 0xc3

/* Finds its own address with "call next; pop": returns 0 when the call pushed the address of
   the instruction after it in this function (and not in some copy of it). */
FIXTURE(fixture_get_pc)
    .byte 0xe8                  /* call next */
    .long 0
    .byte 0x58                  /* next: pop eax */
    .byte 0x2d                  /* sub eax, offset next */
    .long _fixture_get_pc + 5
    .byte 0xc3

FIXTURE(fixture_helper)
    .byte 0xb8                  /* mov eax, 100 */
    .long 100
    .byte 0xc3

/* fastcall: a jcc rel8 in the first bytes, branching past them: returns 0 for ecx == 0, else 7. */
FIXTURE(fixture_jcc_short)
    .byte 0x85, 0xc9            /* test ecx, ecx */
    .byte 0x74, 0x06            /* je zero */
    .byte 0xb8                  /* mov eax, 7 */
    .long 7
    .byte 0xc3
    .byte 0x31, 0xc0            /* zero: xor eax, eax */
    .byte 0xc3

/* fastcall: a jcc rel32 in the first bytes: returns 0 for ecx == 0, else 9. */
FIXTURE(fixture_jcc_near)
    .byte 0x85, 0xc9            /* test ecx, ecx */
    .byte 0x0f, 0x84            /* je zero */
    .long 6
    .byte 0xb8                  /* mov eax, 9 */
    .long 9
    .byte 0xc3
    .byte 0x31, 0xc0            /* zero: xor eax, eax */
    .byte 0xc3

/* A jmp rel8 over data in the first bytes: returns x + 3. */
FIXTURE(fixture_jmp_short)
    .byte 0xeb, 0x02            /* jmp over */
    .byte 0x0f, 0x0b            /* ud2 (never run) */
    .byte 0x8b, 0x44, 0x24, 0x04 /* over: mov eax, [esp+4] */
    .byte 0x83, 0xc0, 0x03      /* add eax, 3 */
    .byte 0xc3

/* Shorter than the hook's jump, padded with int3 after: returns 1. */
FIXTURE(fixture_short_padded)
    .byte 0x31, 0xc0            /* xor eax, eax */
    .byte 0x40                  /* inc eax */
    .byte 0xc3                  /* ret */
    .byte 0xcc, 0xcc, 0xcc, 0xcc

/* Shorter than the jump with code right after it, but 5 bytes of padding above: returns 2. */
    .p2align 4, 0xcc
    .byte 0xcc, 0xcc, 0xcc, 0xcc, 0xcc
    .globl _fixture_short_above
_fixture_short_above:
    .byte 0x6a, 0x02            /* push 2 */
    .byte 0x58                  /* pop eax */
    .byte 0xc3                  /* ret */
    .byte 0x55, 0x8b, 0xec, 0x5d, 0xc3 /* the next function */

/* One byte long, code after it and no padding above: cannot be hooked. */
    .p2align 4, 0xcc
    .byte 0x90, 0x90, 0x90, 0x90, 0x55
    .globl _fixture_short_unhookable
_fixture_short_unhookable:
    .byte 0xc3
    .byte 0x55, 0x8b, 0xec, 0x5d, 0xc3

/* fastcall: a loop whose head and branch both lie in its first five bytes: returns 0. */
FIXTURE(fixture_loop_head)
    .byte 0x8b, 0xc1            /* mov eax, ecx */
    .byte 0x48                  /* head: dec eax */
    .byte 0x75, 0xfd            /* jne head */
    .byte 0xc3

/* fastcall: the same loop with its branch after the first five bytes, landing inside the hook's
   jump (refused): returns 0. */
FIXTURE(fixture_loop_outside)
    .byte 0x8b, 0xc1            /* mov eax, ecx */
    .byte 0x48                  /* head: dec eax */
    .byte 0x90, 0x90            /* nop / nop */
    .byte 0x75, 0xfb            /* jne head */
    .byte 0xc3

/* fastcall: a loop whose branch, after the first five bytes, goes back to the fifth, the last
   byte the hook's jump overwrites (refused): returns 0. */
FIXTURE(fixture_loop_into_last)
    .byte 0x8b, 0xc1            /* mov eax, ecx */
    .byte 0x90, 0x90            /* nop / nop */
    .byte 0x48                  /* head: dec eax (offset 4) */
    .byte 0x75, 0xfd            /* jne head */
    .byte 0xc3

/* Shorter than the jump, code right after it and padding above, so hooked through a short jump
   at its entry; but the code after it branches to its second byte, which that short jump
   overwrites (refused). */
    .p2align 4, 0xcc
    .byte 0xcc, 0xcc, 0xcc, 0xcc, 0xcc
    .globl _fixture_short_above_branch
_fixture_short_above_branch:
    .byte 0xb0, 0x01            /* mov al, 1 */
    .byte 0xc3                  /* ret */
    .byte 0xeb, 0xfc            /* jmp to the second byte */
    .byte 0xc3

/* jecxz out of the first bytes: no near form (refused). */
FIXTURE(fixture_jecxz)
    .byte 0x31, 0xc9            /* xor ecx, ecx */
    .byte 0xe3, 0x04            /* jecxz out */
    .byte 0x31, 0xc0, 0x40      /* xor eax, eax / inc eax */
    .byte 0xc3
    .byte 0x31, 0xc0            /* out: xor eax, eax */
    .byte 0xc3

/* Already diverted by another tool: starts with jmp rel32 to fixture_plain (returns x + 1). */
FIXTURE(fixture_prehooked)
    .byte 0xe9
    .long _fixture_plain - (. + 4)
    .byte 0xcc, 0xcc, 0xcc

/* A long run of one-byte instructions, for a thread spinning through it: returns x + 1. */
FIXTURE(fixture_spin)
    .byte 0x8b, 0x44, 0x24, 0x04 /* mov eax, [esp+4] */
    .byte 0x40, 0x48, 0x40, 0x48, 0x40 /* inc / dec eax ... */
    .byte 0xc3

/* cdecl int call_cdecl_balanced(void *fn, int x, int *balanced): calls fn(x) and reports
   whether ESP came back to where it was. */
    .p2align 4, 0xcc
    .globl _call_cdecl_balanced
_call_cdecl_balanced:
    push ebx
    push esi
    mov esi, esp
    push dword ptr [esi + 16]
    call dword ptr [esi + 12]
    add esp, 4
    xor ecx, ecx
    cmp esp, esi
    sete cl
    mov edx, [esi + 20]
    mov [edx], ecx
    mov esp, esi
    pop esi
    pop ebx
    ret

/* cdecl int call_fastcall_balanced(void *fn, int ecx, int edx, int *balanced) */
    .p2align 4, 0xcc
    .globl _call_fastcall_balanced
_call_fastcall_balanced:
    push ebx
    push esi
    mov esi, esp
    mov ecx, [esi + 16]
    mov edx, [esi + 20]
    call dword ptr [esi + 12]
    xor ecx, ecx
    cmp esp, esi
    sete cl
    mov edx, [esi + 24]
    mov [edx], ecx
    mov esp, esi
    pop esi
    pop ebx
    ret
