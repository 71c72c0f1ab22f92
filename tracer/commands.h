#pragma once
// Script variables (registered before the hooks go live) and console commands (after).
void register_debug_variables();
void register_commands();
