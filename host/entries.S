# Entry points of the engine that a plug-in finds by their first bytes.
#
# This file is linked first and its code lives in the .init input section, which the linker puts at
# the very start of .text: nothing compiled lies below these entries, so each entry is the lowest
# place where its opening bytes occur. The opening bytes are written out byte by byte, because they
# must be exactly these encodings (an assembler would pick shorter or different ones); behind them each
# entry continues into its C++ implementation, called cdecl.
#
# Every entry is a macro instantiated twice: the real entry, and a copy with one extra nop inside its
# opening bytes. "--break NAME" writes a jmp to the copy over the entry, so the opening bytes vanish
# from the image while the engine keeps working.
#
# The page in front of the entries is kept free for "--decoy NAME" copies.
#
# Frames: a stack walked by frame pointers must pass through every entry on the way to the engine's
# operator new. Entries whose opening bytes begin "push ebp / mov ebp,esp" are frames already; the
# others that lead to an allocation (registerObject, setDataField, executef on a name or an object)
# build one right behind their opening bytes: a copy of their return address, then
# "push ebp / mov ebp,esp", as compilers do when they realign the stack. [EBP] is then the caller's
# frame and [EBP+4] the return address, as a walker expects; the frame goes before the entry
# returns.

        .intel_syntax noprefix

        .section .init,"xr"
        .p2align 12
        .globl _host_decoy_page
_host_decoy_page:
        .fill 4096,1,0xCC

.macro ALT_NOP alt
        .if \alt
        nop
        .endif
.endm

# push ebp / mov ebp,esp / push -1 / push handler / mov eax,fs:[0] / push eax
.macro SEH_PROLOGUE alt
        .byte 0x55
        ALT_NOP \alt
        .byte 0x8B,0xEC,0x6A,0xFF,0x68
        .long _host_seh_handler
        .byte 0x64,0xA1
        .long 0
        .byte 0x50
.endm

# mov eax,[cookie] / xor eax,ebp / push eax / lea eax,[ebp-0Ch] / mov fs:[0],eax
.macro SEH_INSTALL
        .byte 0xA1
        .long _host_security_cookie
        .byte 0x33,0xC5,0x50,0x8D,0x45,0xF4,0x64,0xA3
        .long 0
.endm

# Pops the cookie and checks it; the caller pops its saved registers afterwards.
.macro SEH_COOKIE_CHECK
        pop ecx
        xor ecx, ebp
        cmp ecx, dword ptr [_host_security_cookie]
        je 77f
        int3
77:
.endm

# Behind an entry's opening bytes: a frame whose return address is a copy of the one at [esp+\at].
.macro COPY_FRAME at
        push dword ptr [esp+\at]
        push ebp
        mov ebp, esp
.endm

# Drops that frame again (ESP must be at its saved EBP).
.macro DROP_FRAME
        pop ebp
        add esp, 4
.endm

.macro SEH_LEAVE
        mov ecx, dword ptr [ebp-0x0C]
        mov dword ptr fs:[0], ecx
        mov esp, ebp
        pop ebp
.endm

# ---------------------------------------------------------------------------------------------
# Console print: cdecl (format, ...), formats and prints one console line.
.macro BODY_Printf alt
        .byte 0x8D,0x44,0x24,0x08           # lea eax,[esp+8]: the variadic arguments
        ALT_NOP \alt
        .byte 0x33,0xD2                     # xor edx,edx
        .byte 0x50                          # push eax
        .byte 0xFF,0x74,0x24,0x08           # push [esp+8]: the format
        .byte 0x33,0xC9                     # xor ecx,ecx
        call _host_vprint
        .byte 0x83,0xC4,0x08                # add esp,8
        .byte 0xC3
.endm

# StringTable::insert: stdcall (text, caseSensitive), pops 8.
.macro BODY_StringTable__insert alt
        .byte 0x83,0xEC,0x0C                # sub esp,12
        ALT_NOP \alt
        .byte 0x80,0x3D                     # cmp byte [ready],0
        .long _host_string_table_ready
        .byte 0x00
        jne 1f
        call _host_string_table_init
1:
        push dword ptr [esp+20]             # caseSensitive
        push dword ptr [esp+20]             # text
        call _StringTable_insert
        add esp, 20
        ret 8
.endm

# Namespace::find: ECX name, EDX package, pops 0.
.macro BODY_Namespace__find alt
        SEH_PROLOGUE \alt
        .byte 0x83,0xEC,0x0C,0x53,0x56,0x57 # sub esp,12 / push ebx / push esi / push edi
        SEH_INSTALL
        .byte 0x8B,0xDA                     # mov ebx,edx
        .byte 0x8B,0xD1                     # mov edx,ecx
        push ebx
        push edx
        call _Namespace_find
        add esp, 8
        SEH_COOKIE_CHECK
        pop edi
        pop esi
        pop ebx
        SEH_LEAVE
        ret
.endm

# Namespace::createLocalEntry: ECX namespace, stack (name), pops 4.
.macro BODY_Namespace__createLocalEntry alt
        SEH_PROLOGUE \alt
        .byte 0x83,0xEC,0x08,0x53,0x56,0x57 # sub esp,8 / push ebx / push esi / push edi
        SEH_INSTALL
        .byte 0x89,0x4D,0xF0                # mov [ebp-10h],ecx
        push dword ptr [ebp+8]
        push ecx
        call _Namespace_createLocalEntry
        add esp, 8
        SEH_COOKIE_CHECK
        pop edi
        pop esi
        pop ebx
        SEH_LEAVE
        ret 4
.endm

# DataChunker::freeBlocks: ECX chunker, pops 0.
.macro BODY_DataChunker__freeBlocks alt
        SEH_PROLOGUE \alt
        .byte 0x51,0x53,0x56,0x57           # push ecx / push ebx / push esi / push edi
        SEH_INSTALL
        .byte 0x8B,0xD9                     # mov ebx,ecx
        .byte 0x8B,0x33                     # mov esi,[ebx]: the first block
        push ebx
        call _DataChunker_freeBlocks
        add esp, 4
        SEH_COOKIE_CHECK
        pop edi
        pop esi
        pop ebx
        SEH_LEAVE
        ret
.endm

# Con::evaluate: cdecl (object, argc, argv), the console-callback form.
.macro BODY_Con__evaluate alt
        SEH_PROLOGUE \alt
        .byte 0x56,0x57                     # push esi / push edi
        SEH_INSTALL
        .byte 0x8B,0x75,0x10                # mov esi,[ebp+10h]: argv
        push esi
        push dword ptr [ebp+12]
        push dword ptr [ebp+8]
        call _Con_evaluate
        add esp, 12
        SEH_COOKIE_CHECK
        pop edi
        pop esi
        SEH_LEAVE
        ret
.endm

# Con::executef: cdecl (argc, name, args...).
.macro BODY_Con__executef alt
        .byte 0x81,0xEC                     # sub esp,400h
        .long 0x400
        ALT_NOP \alt
        .byte 0xA1
        .long _host_security_cookie
        .byte 0x33,0xC4                     # xor eax,esp
        .byte 0x89,0x84,0x24                # mov [esp+3FCh],eax
        .long 0x3FC
        .byte 0x53,0x55,0x56                # push ebx / push ebp / push esi
        .byte 0x8B,0xB4,0x24                # mov esi,[esp+410h]: argc
        .long 0x410
        .byte 0x33,0xC9                     # xor ecx,ecx
        COPY_FRAME 0x40C
        lea eax, [esp+0x41C]
        push eax
        push esi
        call _Con_executef
        add esp, 8
        DROP_FRAME
        pop esi
        pop ebp
        pop ebx
        mov ecx, dword ptr [esp+0x3FC]
        xor ecx, esp
        cmp ecx, dword ptr [_host_security_cookie]
        je 1f
        int3
1:
        add esp, 0x400
        ret
.endm

# Con::executef on an object: cdecl (object, argc, method, args...).
.macro BODY_Con__executefSimObj alt
        .byte 0x81,0xEC                     # sub esp,400h
        .long 0x400
        ALT_NOP \alt
        .byte 0xA1
        .long _host_security_cookie
        .byte 0x33,0xC4                     # xor eax,esp
        .byte 0x89,0x84,0x24                # mov [esp+3FCh],eax
        .long 0x3FC
        .byte 0x53,0x56                     # push ebx / push esi
        .byte 0x8B,0xB4,0x24                # mov esi,[esp+40Ch]: the object
        .long 0x40C
        .byte 0x33,0xC9                     # xor ecx,ecx
        COPY_FRAME 0x408
        lea eax, [esp+0x41C]
        push eax
        push dword ptr [esp+0x41C]          # argc
        push esi
        call _Con_executefSimObj
        add esp, 12
        DROP_FRAME
        pop esi
        pop ebx
        mov ecx, dword ptr [esp+0x3FC]
        xor ecx, esp
        cmp ecx, dword ptr [_host_security_cookie]
        je 1f
        int3
1:
        add esp, 0x400
        ret
.endm

# Con::getVariable: ECX name, pops 0; a null name reads as "".
.macro BODY_Con__getVariable alt
        .byte 0x53                          # push ebx
        ALT_NOP \alt
        .byte 0x56,0x8B,0xF1,0x57           # push esi / mov esi,ecx / push edi
        .byte 0x85,0xF6                     # test esi,esi
        .byte 0x0F,0x84                     # jz null_name
        .long 2f - (. + 4)
        push esi
        call _Con_getVariable
        add esp, 4
        jmp 3f
2:
        mov eax, offset _host_empty_text
3:
        pop edi
        pop esi
        pop ebx
        ret
.endm

# Dictionary::addVariable: ECX dictionary, stack (name, type, storage), pops 12.
.macro BODY_Dictionary__addVariable alt
        .byte 0x8B,0x44,0x24,0x04           # mov eax,[esp+4]: name
        ALT_NOP \alt
        .byte 0x56,0x57,0x8B,0xF9           # push esi / push edi / mov edi,ecx
        push dword ptr [esp+0x14]           # storage
        push dword ptr [esp+0x14]           # type
        push eax
        push edi
        call _Dictionary_addVariable
        add esp, 16
        pop edi
        pop esi
        ret 12
.endm

# Sim::findObject(const char*): ECX name, pops 0.
.macro BODY_Sim__findObject_name alt
        .byte 0x57                          # push edi
        ALT_NOP \alt
        .byte 0x8B,0xF9,0x8A,0x17           # mov edi,ecx / mov dl,[edi]
        push edi
        call _Sim_findObject_name
        add esp, 4
        pop edi
        ret
.endm

# StringStack::getArgBuffer: stdcall (size), pops 4.
.macro BODY_StringStack__getArgBuffer alt
        .byte 0x55                          # push ebp
        ALT_NOP \alt
        .byte 0x8B,0xEC,0x83,0xE4,0xF8      # mov ebp,esp / and esp,-8
        .byte 0x8B,0x0D                     # mov ecx,[start]
        .long _host_arg_start
        .byte 0xA1                          # mov eax,[length]
        .long _host_arg_length
        .byte 0x56,0x57                     # push esi / push edi
        .byte 0x8B,0x7D,0x08                # mov edi,[ebp+8]: size
        .byte 0x8D,0x14,0x01                # lea edx,[ecx+eax]
        .byte 0x03,0xD7                     # add edx,edi
        .byte 0x3B,0x15                     # cmp edx,[capacity]
        .long _host_arg_capacity
        .byte 0x72,0x2C                     # jb fits
1:
        .byte 0x8B,0x0D                     # mov ecx,[start]
        .long _host_arg_start
        push edi
        call _StringStack_getArgBuffer
        add esp, 4
        .byte 0xE9                          # jmp done
        .long 3f - (. + 4)
        .fill 0x2C - (. - 1b), 1, 0xCC
        push edi                            # fits
        call _StringStack_getArgBuffer
        add esp, 4
3:
        pop edi
        pop esi
        mov esp, ebp
        pop ebp
        ret 4
.endm

# SimObject::getDataField: ECX object, stack (field, index), pops 8.
.macro BODY_SimObject__getDataField alt
        .byte 0x51                          # push ecx
        ALT_NOP \alt
        .byte 0x53,0x8B,0xD9,0x55,0x56      # push ebx / mov ebx,ecx / push ebp / push esi
        .byte 0x8B,0x74,0x24,0x14           # mov esi,[esp+14h]: field
        push dword ptr [esp+0x18]           # index
        push esi
        push ebx
        call _SimObject_getDataField
        add esp, 12
        pop esi
        pop ebp
        pop ebx
        pop ecx
        ret 8
.endm

# SimObject::setDataField: ECX object, stack (field, index, value), pops 12.
.macro BODY_SimObject__setDataField alt
        .byte 0x81,0xEC                     # sub esp,100h
        .long 0x100
        ALT_NOP \alt
        .byte 0xA1
        .long _host_security_cookie
        .byte 0x33,0xC4                     # xor eax,esp
        .byte 0x89,0x84,0x24                # mov [esp+0FCh],eax
        .long 0xFC
        .byte 0x8B,0x84,0x24                # mov eax,[esp+104h]: field
        .long 0x104
        .byte 0x53,0x8B,0xD9                # push ebx / mov ebx,ecx
        .byte 0x89,0x44,0x24,0x04           # mov [esp+4],eax
        COPY_FRAME 0x104
        push dword ptr [esp+0x118]          # value
        push dword ptr [esp+0x118]          # index
        push dword ptr [esp+0x118]          # field
        push ebx
        call _SimObject_setDataField
        add esp, 16
        DROP_FRAME
        pop ebx
        mov ecx, dword ptr [esp+0xFC]
        xor ecx, esp
        cmp ecx, dword ptr [_host_security_cookie]
        je 1f
        int3
1:
        add esp, 0x100
        ret 12
.endm

# The engine's operator new: ECX size, pops 0, returns the block (null above the heap's limit).
.macro BODY_op__new alt
        .byte 0x55                          # push ebp
        ALT_NOP \alt
        .byte 0x8B,0xEC,0x83,0xE4,0xF8      # mov ebp,esp / and esp,-8
        .byte 0x80,0x3D                     # cmp byte [heap ready],0
        .long _host_heap_ready
        .byte 0x00
        jne 1f
        push ecx
        call _host_heap_init
        pop ecx
1:
        push ecx
        call _host_op_new                   # sets the thread's last error last
        mov esp, ebp
        pop ebp
        ret
.endm

# The engine's operator delete: ECX block (may be null), pops 0.
.macro BODY_op__delete alt
        .byte 0x51                          # push ecx
        ALT_NOP \alt
        .byte 0x53,0x55,0x56                # push ebx / push ebp / push esi
        .byte 0x8B,0x35                     # mov esi,[heap]
        .long _host_heap_handle
        push ecx
        call _host_op_delete
        add esp, 4
        pop esi
        pop ebp
        pop ebx
        pop ecx
        ret
.endm

# SimObject::onAdd: ECX object, pops 0, returns true.
.macro BODY_SimObject__onAdd alt
        .byte 0x56                          # push esi
        ALT_NOP \alt
        .byte 0x8B,0xF1                     # mov esi,ecx
        .byte 0x83,0x4E,0x18,0x08           # or dword [esi+18h],8: added
        push esi
        call _SimObject_onAdd
        add esp, 4
        pop esi
        ret
.endm

# SimObject::registerObject: ECX object, pops 0. The bool result is in AL; the rest of EAX holds
# whatever the register had, as compiled code leaves it.
.macro BODY_SimObject__registerObject alt
        .byte 0x51                          # push ecx
        ALT_NOP \alt
        .byte 0x53,0x56,0x8B,0xF1           # push ebx / push esi / mov esi,ecx
        .byte 0x83,0x66,0x18,0xFC           # and dword [esi+18h],-4: not registered, not deleted
        COPY_FRAME 12
        push esi
        call _SimObject_registerObject
        add esp, 4
        DROP_FRAME
        mov ebx, esi
        shl ebx, 8
        mov bl, al
        mov eax, ebx
        pop esi
        pop ebx
        pop ecx
        ret
.endm

# SimObject::onRemove: ECX object, pops 0.
.macro BODY_SimObject__onRemove alt
        .byte 0x83,0x61,0x18,0xF7           # and dword [ecx+18h],~8: no longer added
        ALT_NOP \alt
        .byte 0x8B,0x51,0x2C                # mov edx,[ecx+2Ch]: the object's group
        push edx
        push ecx
        call _SimObject_onRemove
        add esp, 8
        ret
.endm

# Stamps a command entry made by the engine itself and discards the namespace lookup cache.
# EAX = the new entry; EDI is clobbered; stack (ns, name, type, min, max, callback, usage).
.macro BODY_stampEntry alt
        .byte 0xFF,0x05                     # inc dword [mCacheSequence]
        .long _mCacheSequence
        ALT_NOP \alt
        .byte 0xB9                          # mov ecx,offset cache allocator pointer
        .long _host_cache_allocator
        .byte 0x8B,0xF8                     # mov edi,eax
        call _host_free_cache_blocks
        .byte 0x8B,0x44,0x24,0x1C           # mov eax,[esp+1Ch]: usage
        .byte 0x89,0x47,0x18                # mov [edi+18h],eax
        .byte 0x8B,0x44,0x24,0x14           # mov eax,[esp+14h]: max
        mov dword ptr [edi+0x14], eax
        mov eax, dword ptr [esp+0x10]
        mov dword ptr [edi+0x10], eax       # min
        mov eax, dword ptr [esp+0x0C]
        mov dword ptr [edi+0x0C], eax       # type
        mov eax, dword ptr [esp+0x18]
        mov dword ptr [edi+0x28], eax       # callback
        mov eax, edi
        ret
.endm

# Second half of the cache allocator's set-up: ESI = the new allocator, inside an SEH frame with a
# saved ESI and one local.
.macro TAIL_cacheAllocator alt
        .byte 0x89,0x35                     # mov [cache allocator pointer],esi
        .long _host_cache_allocator
        ALT_NOP \alt
        .byte 0xC7,0x06                     # mov dword [esi],0: no blocks yet
        .long 0
        .byte 0xA1                          # mov eax,[cache allocator pointer]
        .long _host_cache_allocator
        .byte 0x68                          # push offset shut-down function
        .long _host_cache_shutdown
        .byte 0xC7,0x40,0x04                # mov dword [eax+4],block size
        .long 0x4000
        call _host_at_shutdown
        .byte 0x83,0xC4,0x04                # add esp,4
        .byte 0x8B,0x4D,0xF4                # mov ecx,[ebp-0Ch]
        .byte 0x64,0x89,0x0D                # mov fs:[0],ecx
        .long 0
        .byte 0x59,0x5E,0x8B,0xE5,0x5D,0xC3 # pop ecx / pop esi / mov esp,ebp / pop ebp / ret
.endm

# Second half of the simulation's set-up: EDX = the new id dictionary, in a frame with 16 bytes of
# locals and a saved ESI. Creates the start-up objects and returns the root group.
.macro TAIL_idDictionary alt
        .byte 0x89,0x15                     # mov [id dictionary pointer],edx
        .long _host_id_dictionary
        ALT_NOP \alt
        call _host_create_startup_objects
        .byte 0x8B,0xF0                     # mov esi,eax
        .byte 0x89,0x75,0xF0                # mov [ebp-10h],esi
        mov eax, dword ptr [ebp-0x10]
        pop esi
        mov esp, ebp
        pop ebp
        ret
.endm

# The console's set-up: the variable dictionary, the engine's own variable, the built-in commands.
.macro BODY_conInit alt
        .byte 0xB9                          # mov ecx,offset global variables
        .long _gEvalState_globalVars
        ALT_NOP \alt
        call _host_dictionary_init
        .byte 0x68                          # push offset storage
        .long _host_version_text
        .byte 0x6A,0x0A                     # push 10: a text variable
        .byte 0x68                          # push offset name
        .long _host_version_name
        .byte 0xB9                          # mov ecx,offset global variables
        .long _gEvalState_globalVars
        call _entry_Dictionary__addVariable
        call _host_register_builtins
        ret
.endm

.macro DEFINE name, body
        .globl _entry_\name
        .p2align 4, 0xCC
_entry_\name:
        \body 0
.endm

.macro DEFINE_ALT name, body
        .globl _alt_\name
        .p2align 4, 0xCC
_alt_\name:
        \body 1
.endm

        DEFINE Printf, BODY_Printf
        DEFINE StringTable__insert, BODY_StringTable__insert
        DEFINE Namespace__find, BODY_Namespace__find
        DEFINE Namespace__createLocalEntry, BODY_Namespace__createLocalEntry
        DEFINE DataChunker__freeBlocks, BODY_DataChunker__freeBlocks
        DEFINE Con__evaluate, BODY_Con__evaluate
        DEFINE Con__executef, BODY_Con__executef
        DEFINE Con__executefSimObj, BODY_Con__executefSimObj
        DEFINE Con__getVariable, BODY_Con__getVariable
        DEFINE Dictionary__addVariable, BODY_Dictionary__addVariable
        DEFINE Sim__findObject_name, BODY_Sim__findObject_name
        DEFINE StringStack__getArgBuffer, BODY_StringStack__getArgBuffer
        DEFINE SimObject__getDataField, BODY_SimObject__getDataField
        DEFINE SimObject__setDataField, BODY_SimObject__setDataField
        DEFINE stampEntry, BODY_stampEntry
        DEFINE conInit, BODY_conInit
        DEFINE op__new, BODY_op__new
        DEFINE op__delete, BODY_op__delete
        DEFINE SimObject__onAdd, BODY_SimObject__onAdd
        DEFINE SimObject__registerObject, BODY_SimObject__registerObject
        DEFINE SimObject__onRemove, BODY_SimObject__onRemove

# Creates the cache allocator (cdecl, no arguments).
        .globl _host_init_cache_allocator
        .p2align 4, 0xCC
_host_init_cache_allocator:
        push ebp
        mov ebp, esp
        push -1
        push offset _host_seh_handler
        mov eax, dword ptr fs:[0]
        push eax
        lea eax, [ebp-0x0C]
        mov dword ptr fs:[0], eax
        push esi
        push ecx
        mov ecx, 16
        call _entry_op__new
        mov esi, eax
        mov dword ptr [esi+8], 0
        mov dword ptr [esi+12], 0
        .globl _entry_cacheAllocatorTail
_entry_cacheAllocatorTail:
        TAIL_cacheAllocator 0

# Creates the id dictionary and the start-up objects (cdecl, no arguments).
        .globl _host_init_sim
        .p2align 4, 0xCC
_host_init_sim:
        push ebp
        mov ebp, esp
        sub esp, 0x10
        push esi
        mov ecx, 4096*4
        call _entry_op__new
        mov esi, eax
        push 4096*4
        push esi
        call _host_zero
        add esp, 8
        mov edx, esi
        .globl _entry_idDictionaryTail
_entry_idDictionaryTail:
        TAIL_idDictionary 0

# Engine commands are registered through here: cdecl (ns, name, type, min, max, callback, usage),
# returns the entry.
        .globl _host_add_command
        .p2align 4, 0xCC
_host_add_command:
        push edi
        mov ecx, dword ptr [esp+8]
        push dword ptr [esp+12]
        call _entry_Namespace__createLocalEntry
        .rept 7
        push dword ptr [esp+0x20]
        .endr
        call _entry_stampEntry
        add esp, 28
        pop edi
        ret

# ECX = address of the cache allocator pointer.
        .p2align 4, 0xCC
_host_free_cache_blocks:
        mov ecx, dword ptr [ecx]
        jmp _entry_DataChunker__freeBlocks

        .p2align 4, 0xCC
_host_dictionary_init:
        push ecx
        call _Dictionary_init
        add esp, 4
        ret

# An SEH handler that lets every exception pass on.
        .globl _host_seh_handler
        .p2align 4, 0xCC
_host_seh_handler:
        mov eax, 1
        ret

# The copies that "--break" redirects to.
        DEFINE_ALT Printf, BODY_Printf
        DEFINE_ALT StringTable__insert, BODY_StringTable__insert
        DEFINE_ALT Namespace__find, BODY_Namespace__find
        DEFINE_ALT Namespace__createLocalEntry, BODY_Namespace__createLocalEntry
        DEFINE_ALT DataChunker__freeBlocks, BODY_DataChunker__freeBlocks
        DEFINE_ALT Con__evaluate, BODY_Con__evaluate
        DEFINE_ALT Con__executef, BODY_Con__executef
        DEFINE_ALT Con__executefSimObj, BODY_Con__executefSimObj
        DEFINE_ALT Con__getVariable, BODY_Con__getVariable
        DEFINE_ALT Dictionary__addVariable, BODY_Dictionary__addVariable
        DEFINE_ALT Sim__findObject_name, BODY_Sim__findObject_name
        DEFINE_ALT StringStack__getArgBuffer, BODY_StringStack__getArgBuffer
        DEFINE_ALT SimObject__getDataField, BODY_SimObject__getDataField
        DEFINE_ALT SimObject__setDataField, BODY_SimObject__setDataField
        DEFINE_ALT stampEntry, BODY_stampEntry
        DEFINE_ALT conInit, BODY_conInit
        DEFINE_ALT op__new, BODY_op__new
        DEFINE_ALT op__delete, BODY_op__delete
        DEFINE_ALT SimObject__onAdd, BODY_SimObject__onAdd
        DEFINE_ALT SimObject__registerObject, BODY_SimObject__registerObject
        DEFINE_ALT SimObject__onRemove, BODY_SimObject__onRemove
        DEFINE_ALT cacheAllocatorTail, TAIL_cacheAllocator
        DEFINE_ALT idDictionaryTail, TAIL_idDictionary

        .data
        .globl _mCacheSequence
        .p2align 2
_mCacheSequence:
        .long 0
        .globl _host_cache_allocator
_host_cache_allocator:
        .long 0
        .globl _host_id_dictionary
_host_id_dictionary:
        .long 0
        .globl _host_heap_handle
_host_heap_handle:
        .long 0
        .globl _host_security_cookie
_host_security_cookie:
        .long 0xBB40E64E
        .globl _host_arg_start
_host_arg_start:
        .long 0
        .globl _host_arg_length
_host_arg_length:
        .long 0
        .globl _host_arg_capacity
_host_arg_capacity:
        .long 0
        .globl _host_heap_ready
_host_heap_ready:
        .byte 0
        .globl _host_string_table_ready
_host_string_table_ready:
        .byte 0
