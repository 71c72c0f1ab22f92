#pragma once
// The engine's signature-bearing places, by the plug-in's pointer names.
struct HostSignature {
  const char* name;
  const void* entry;           // where the signature begins
  const void* replacement;     // equivalent code without the signature, for --break
  const void* operandTarget;   // location rows: the global whose address the operand holds
  unsigned operandOffset;      // location rows: offset of that operand from the entry
  unsigned decoyLength;        // hooked functions: bytes a decoy copies; 0 for the others
};

// Null-terminated; exported so that tests loaded into the engine can check each place.
extern "C" __declspec(dllexport) const HostSignature zelvin_host_signatures[];
const HostSignature* find_signature(const char* name);
