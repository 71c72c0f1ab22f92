/* The only code that reads host memory which may not be there. Each probe reads with one string
   instruction; when that faults, the handler in host_guard.cpp resumes at host_probe_fault, which
   returns 0 from whichever probe it was: both keep the same two registers on the stack. */
    .intel_syntax noprefix
    .text
    .p2align 4, 0xcc
    .globl _host_probe_begin
_host_probe_begin:

/* int host_probe_copy(void* to, const void* from, unsigned size): 1 once copied, 0 on a fault */
    .globl _host_probe_copy
_host_probe_copy:
    push esi
    push edi
    mov edi, [esp + 12]
    mov esi, [esp + 16]
    mov ecx, [esp + 20]
    rep movsb
    mov eax, 1
    pop edi
    pop esi
    ret

/* int host_probe_text(const char* text, unsigned longest): 1 when a NUL lies in the first
   `longest` bytes, 0 when none does or on a fault */
    .globl _host_probe_text
_host_probe_text:
    push esi
    push edi
    mov edi, [esp + 12]
    mov ecx, [esp + 16]
    xor eax, eax
    test ecx, ecx
    jz 1f
    repne scasb
    jne 1f
    mov eax, 1
1:  pop edi
    pop esi
    ret

    .globl _host_probe_fault
_host_probe_fault:
    xor eax, eax
    pop edi
    pop esi
    ret

    .globl _host_probe_end
_host_probe_end:
