#pragma once
// The five diverted host functions: installed in order at attach; taken out before teardown.
bool install_hooks();
void remove_hooks();

extern int Zelvin_debug_objects;
extern int Zelvin_debug_memory;
