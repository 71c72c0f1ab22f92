# Five small functions that begin with the hooked host functions' signatures and behave like
# them (argument in ECX, nothing on the stack). A test copies the block between
# _fixture_begin and _fixture_end into memory of its own and points the image bounds there.
# Calls and data go through absolute addresses, so the copies work anywhere.
        .intel_syntax noprefix
        .data
        .globl _fixture_malloc, _fixture_free, _fixture_next_id
_fixture_malloc: .long 0
_fixture_free:   .long 0
_fixture_flag:   .long 0
_fixture_word:   .long 0
_fixture_next_id: .long 1000

        .text
        .globl _fixture_begin, _fixture_end
        .globl _fixture_new, _fixture_delete, _fixture_onAdd, _fixture_registerObject, _fixture_onRemove
        .p2align 4
_fixture_begin:
# operator new: the block from malloc(ECX)
_fixture_new:
        .byte 0x55, 0x8b, 0xec, 0x83, 0xe4, 0xf8, 0x80, 0x3d   # push ebp; mov ebp,esp; and esp,-8; cmp byte [flag],0
        .long _fixture_flag
        .byte 0x00
        push ecx
        call dword ptr [_fixture_malloc]
        mov esp, ebp
        pop ebp
        ret
        .p2align 4, 0xcc
# operator delete: free(ECX)
_fixture_delete:
        .byte 0x51, 0x53, 0x55, 0x56, 0x8b, 0x35               # push ecx/ebx/ebp/esi; mov esi,[word]
        .long _fixture_word
        push ecx
        call dword ptr [_fixture_free]
        add esp, 4
        pop esi
        pop ebp
        pop ebx
        pop ecx
        ret
        .p2align 4, 0xcc
# SimObject::onAdd: sets the added flag, returns 1
_fixture_onAdd:
        .byte 0x56, 0x8b, 0xf1, 0x83, 0x4e, 0x18, 0x08         # push esi; mov esi,ecx; or dword [esi+24],8
        mov eax, 1
        pop esi
        ret
        .p2align 4, 0xcc
# SimObject::registerObject: gives the object the next id; the result's low byte is 1
_fixture_registerObject:
        .byte 0x51, 0x53, 0x56, 0x8b, 0xf1, 0x83, 0x66, 0x18, 0xfc   # push ecx/ebx/esi; mov esi,ecx; and dword [esi+24],-4
        mov eax, 1
        lock xadd dword ptr [_fixture_next_id], eax
        mov dword ptr [esi+32], eax
        mov eax, 0xABCDEF01
        pop esi
        pop ebx
        pop ecx
        ret
        .p2align 4, 0xcc
# SimObject::onRemove: clears the added flag
_fixture_onRemove:
        .byte 0x83, 0x61, 0x18, 0xf7, 0x8b, 0x51, 0x2c         # and dword [ecx+24],-9; mov edx,[ecx+44]
        xor eax, eax
        ret
        .p2align 4, 0xcc
_fixture_end:
