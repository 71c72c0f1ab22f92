#pragma once
// In-place rewriting of host code; every byte is written between two page-protection changes.
// A byte whose protection cannot be lifted is skipped, with a console line, and the rest go on.
#include "hostbind/memory/host_access.h"

void tsh_PatchByte(host_addr address, unsigned char value);
void tsh_PatchBytes(unsigned int length, host_addr address, unsigned char* source);
void tsh_PatchInt(host_addr address, int value);
// Patches N replacement bytes over every match of code/mask in the host image; returns the match count.
int tsh_PatchAllMatches(unsigned int length, char* code, char* mask, char* replacement, bool verbose);
