        .intel_syntax noprefix
        .text

# The stack probe's detour on the engine's operator new: hands the return address's slot and the
# caller's frame pointer to stack_probe_record, then goes on into the engine's own code with ECX
# and EDX as they came.
        .globl _stack_probe_new_detour
_stack_probe_new_detour:
        push ecx
        push edx
        push ebp                             # the caller's frame
        lea eax, [esp+12]                    # the return address
        push eax
        call _stack_probe_record
        add esp, 8
        pop edx
        pop ecx
        jmp dword ptr [_stack_probe_new_continue]

# unsigned stack_probe_call3(fn, a, b, c): fn(a, b, c), cdecl, from a frame of its own.
# stack_probe_call3_return is the return address of that call, which a walk from inside fn meets
# right after fn's own frames.
        .globl _stack_probe_call3
        .globl _stack_probe_call3_return
_stack_probe_call3:
        push ebp
        mov ebp, esp
        push dword ptr [ebp+20]
        push dword ptr [ebp+16]
        push dword ptr [ebp+12]
        call dword ptr [ebp+8]
_stack_probe_call3_return:
        mov esp, ebp
        pop ebp
        ret
