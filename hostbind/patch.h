#pragma once
// In-place rewriting of host code; every byte is written between two page-protection changes.
void tsh_PatchByte(unsigned int address, unsigned char value);
void tsh_PatchBytes(unsigned int length, unsigned int address, unsigned char* source);
void tsh_PatchInt(unsigned int address, int value);
// Patches N replacement bytes over every match of code/mask in the host image; returns the match count.
int tsh_PatchAllMatches(unsigned int length, char* code, char* mask, char* replacement, bool verbose);
