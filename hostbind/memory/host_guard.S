/* The only code that reads host memory which may not be there. Each probe reads in a plain loop
   (the string instructions rep movsb and repne scasb cost a microcoded start, then a few cycles a
   byte: a third of a script object's identity read), touching exactly the bytes asked for; when a
   read faults, the handler in host_guard.cpp resumes at host_probe_fault, which returns 0 from
   whichever probe it was: both keep the same two registers on the stack. */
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
    cmp ecx, 4
    jb 2f
1:  mov eax, [esi]              /* whole words while four bytes or more are left */
    mov [edi], eax
    add esi, 4
    add edi, 4
    sub ecx, 4
    cmp ecx, 4
    jae 1b
2:  test ecx, ecx
    jz 4f
3:  mov al, [esi]               /* then the last bytes one by one */
    mov [edi], al
    inc esi
    inc edi
    dec ecx
    jnz 3b
4:  mov eax, 1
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
    jz 2f
1:  cmp byte ptr [edi], 0
    je 3f
    inc edi
    dec ecx
    jnz 1b
    jmp 2f
3:  mov eax, 1
2:  pop edi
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
