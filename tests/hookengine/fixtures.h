// The assembly fixtures of prologue_fixtures.S, declared as byte arrays (their bytes are what the
// tests inspect) with helpers to call them.
#pragma once
#include <cstdint>

extern "C" {
extern uint8_t fixture_plain[], fixture_aligned_frame[], fixture_pushes_global[];
extern uint8_t fixture_this_or[], fixture_this_and[], fixture_this_no_frame[];
extern uint8_t fixture_call_first[], fixture_get_pc[], fixture_helper[], fixture_jcc_short[], fixture_jcc_near[];
extern uint8_t fixture_jmp_short[], fixture_short_padded[], fixture_short_above[];
extern uint8_t fixture_short_unhookable[], fixture_loop_head[], fixture_loop_outside[], fixture_jecxz[];
extern uint8_t fixture_loop_into_last[], fixture_short_above_branch[];
extern uint8_t fixture_prehooked[], fixture_spin[];
extern int32_t fixture_flag, fixture_value;

int call_cdecl_balanced(const void* fn, int x, int* balanced);
int call_fastcall_balanced(const void* fn, int ecx, int edx, int* balanced);
}

using cdecl_fn = int (*)(int);
using fastcall_fn = int(__attribute__((fastcall)) *)(int, int);
