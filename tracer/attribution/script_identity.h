#pragma once
// What a modder calls a script object: its id, its name and its script class. The object holds
// its name (+4, null when unnamed) and the first namespace of its chain (+36): its name's
// namespace, then its class's, its superClass's, then its engine class's. Each namespace has its
// name (+0), its parent (+8) and a class link (+16) that is non-null for a namespace standing for
// an engine class. The script class is the first script namespace after the name's (the class,
// else the superClass); an unnamed object has no name's namespace, so its first namespace is its
// script class, or its engine class's when it has none. A name that stands for an engine class has
// no namespace of its own in the chain. The engine class itself comes from the type records
// (class_names.h), not from here.
//
// Read once the host's registration has succeeded: the chain is complete then, and the name and
// the namespace names are interned by the host and outlive the object, so the pointers may be
// kept. Every word and name is read through the guarded reads of hostbind/memory/host_access.h, without
// asking the system: a word that cannot be read, or a name without its NUL, leaves that part of
// the identity empty, never a fault.
#include <cstdint>

struct ScriptIdentity {
  std::uint32_t object_id = 0;
  const char* script_name = nullptr;    // the object's name; null when it has none or it could not be read
  const char* script_class = nullptr;   // null when it has none or it could not be read
};

// The identity of the object at `object`. False (and `out` left empty) when the object's own
// words cannot be read.
bool read_script_identity(const void* object, ScriptIdentity& out);
