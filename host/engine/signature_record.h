#pragma once
// Records the engine exports for tests loaded into its process.

// A signature-bearing place, by the plug-in's pointer name.
struct HostSignature {
  const char* name;
  const void* entry;           // where the signature begins
  const void* replacement;     // equivalent code without the signature, for --break
  const void* operandTarget;   // location rows: the global whose address the operand holds
  unsigned operandOffset;      // location rows: offset of that operand from the entry
  unsigned decoyLength;        // hooked functions: bytes a decoy copies; 0 for the others
};

// An object class: what it takes to build an object of it by hand.
struct HostClass {
  const char* name;
  const void* vtable;
  unsigned size;
};
