# The stack probe's detour on the engine's operator new: hands the return address's slot and the
# caller's frame pointer to stack_probe_record, then goes on into the engine's own code with ECX
# and EDX as they came.
        .intel_syntax noprefix
        .text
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
