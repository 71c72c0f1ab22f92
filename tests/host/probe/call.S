# unsigned probe_call(fn, ecx, edx, argc, argv, unsigned* eax, unsigned* preserved)
# Calls fn with ECX and EDX loaded and argc words pushed (argv[0] on top), with known values in the
# callee-saved registers. Returns the bytes of stack the callee removed; *eax receives its EAX and
# *preserved 1 when EBX, ESI and EDI came back unchanged.
        .intel_syntax noprefix
        .text
        .globl _probe_call
_probe_call:
        push ebp
        mov ebp, esp
        push ebx
        push esi
        push edi
        mov ecx, dword ptr [ebp+20]
        mov eax, dword ptr [ebp+24]
1:
        test ecx, ecx
        jz 2f
        dec ecx
        push dword ptr [eax+ecx*4]
        jmp 1b
2:
        mov dword ptr [saved_esp], esp
        mov ebx, 0x33333333
        mov esi, 0x44444444
        mov edi, 0x22222222
        mov ecx, dword ptr [ebp+12]
        mov edx, dword ptr [ebp+16]
        call dword ptr [ebp+8]
        mov ecx, esp
        sub ecx, dword ptr [saved_esp]
        xor edx, edx
        cmp ebx, 0x33333333
        jne 3f
        cmp esi, 0x44444444
        jne 3f
        cmp edi, 0x22222222
        jne 3f
        inc edx
3:
        mov ebx, dword ptr [ebp+28]
        mov dword ptr [ebx], eax
        mov ebx, dword ptr [ebp+32]
        mov dword ptr [ebx], edx
        mov eax, ecx
        lea esp, [ebp-12]
        pop edi
        pop esi
        pop ebx
        pop ebp
        ret

        .data
saved_esp:
        .long 0
