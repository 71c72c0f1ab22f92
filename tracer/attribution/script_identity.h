#pragma once
// What a modder calls a script object: its id and the names in its namespace chain. The chain
// starts at the object's namespace (+36); each namespace has its name (+0), its parent (+8) and
// a class link (+16) that is non-null for a namespace standing for an engine class. The first
// namespace's name is the object's script name (or its script class when it has no name of its
// own); the first namespace with a class link names its class.
//
// Read once the host's registration has succeeded: the chain is complete then, and namespace
// names are interned by the host and outlive the object, so the pointers may be kept. Nothing is
// read before the system says the memory holding it is readable: a word that is not, or a name
// without its NUL, leaves that part of the identity empty, never a fault; the walk up the chain
// is bounded, so a chain that loops ends.
#include <cstdint>

struct ScriptIdentity {
  std::uint32_t object_id = 0;
  const char* script_name = nullptr;    // null when none could be read
  const char* script_class = nullptr;   // null when none could be read
};

// Namespaces followed up one chain at the most.
constexpr unsigned kMaxNamespaceChain = 64;

// The identity of the object at `object`. False (and `out` left empty) when the object's own
// words cannot be read.
bool read_script_identity(const void* object, ScriptIdentity& out);
