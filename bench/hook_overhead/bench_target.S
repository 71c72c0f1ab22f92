/* The function the benchmark calls, and a detour that only tail-calls the original. */
    .intel_syntax noprefix
    .text

/* int bench_target(int x): returns x + 1 */
    .p2align 4, 0xcc
    .globl _bench_target
_bench_target:
    mov eax, [esp + 4]
    add eax, 1
    ret

/* int bench_detour(int x): jumps to the trampoline the engine handed out */
    .p2align 4, 0xcc
    .globl _bench_detour
_bench_detour:
    jmp dword ptr [_bench_original]

    .data
    .globl _bench_original
_bench_original: .long 0
