#pragma once
// Reaching into the host's memory: its address type, word reads and writes, and the offsets and
// codes of the host's records that the plug-in relies on. Every record is read at the fixed
// offsets below, never through a structure of ours laid over it.
#include <cstddef>
#include <cstring>

// A host address. The plug-in lives in the host's 32-bit address space, so an address and a
// pointer are the same word.
typedef unsigned int host_addr;
static_assert(sizeof(void*) == sizeof(host_addr), "host addresses are 32-bit pointers");

inline host_addr host_address(const void* pointer) { return reinterpret_cast<host_addr>(pointer); }

// The 32-bit word at address + offset. Copied byte-wise: host records promise no alignment.
inline host_addr host_word(host_addr address, int offset = 0) {
  host_addr value;
  std::memcpy(&value, reinterpret_cast<const void*>(address + offset), sizeof value);
  return value;
}

// Writes a 32-bit value (an int, or a pointer the host keeps) at address + offset.
template <typename T> void put_host_word(host_addr address, int offset, T value) {
  static_assert(sizeof(T) == sizeof(host_addr), "host words are 32-bit");
  std::memcpy(reinterpret_cast<void*>(address + offset), &value, sizeof value);
}

// ---- Guarded reads (host_guard.cpp), for host records that may not be there any more
// A pointer the host keeps may lead into memory it has freed, protected or unmapped since (a
// module unloaded, VirtualFree, VirtualProtect). Asking the system first costs a call per region
// and its answer is stale the moment it is given; these read straight away instead, and a fault
// inside the read (inaccessible or unmapped memory, a guard page, a failed page-in) makes them
// return false: no system call on the way while the memory is there. A guard page keeps its guard.
// Copies `size` bytes at `address` into `out`; false (with `out` written in part) when one of them
// cannot be read.
bool host_read(host_addr address, void* out, std::size_t size);
// Whether the text at `text` (null: false) can be read through a NUL within its first `longest` bytes.
bool host_text_ends(host_addr text, std::size_t longest);

// The host's interned copy of `text` (case-insensitive), or null for null.
const char* host_intern(const char* text);

// ---- Script objects
constexpr int kObjectName = 4;             // the object's name (a string table text), null when unnamed
constexpr int kObjectNextInIdBucket = 16;  // next object in the same id bucket
constexpr int kObjectId = 32;
constexpr int kObjectNamespace = 36;

// The id dictionary: a table of bucket heads, indexed by the id's low bits.
constexpr host_addr kIdBucketMask = 0xFFF;

// ---- Namespaces, each a link of the chain from an object's own namespace to its class's
constexpr int kNamespaceName = 0;
constexpr int kNamespaceParent = 8;
constexpr int kNamespaceClass = 16;  // non-zero for a namespace that stands for an engine class

// ---- Namespace entries (console functions); the words Zelvin fills in on registration
constexpr int kEntryType = 12;
constexpr int kEntryMinArgs = 16;  // argc bounds, the function's own name included
constexpr int kEntryMaxArgs = 20;
constexpr int kEntryUsage = 24;
constexpr int kEntryCallback = 40;

// Callback type codes: what the callback returns, and so how the host reads its result.
constexpr int kCallbackString = 1;
constexpr int kCallbackInt = 2;
constexpr int kCallbackFloat = 3;
constexpr int kCallbackVoid = 4;
constexpr int kCallbackBool = 5;

// Type codes of the host's variable dictionary: the storage a variable is bound to.
constexpr int kVarString = 10;
constexpr int kVarInt = 4;
constexpr int kVarFloat = 8;
constexpr int kVarBool = 6;
constexpr int kVarIntVector = 5;
constexpr int kVarFloatVector = 9;

// ---- Microsoft's 32-bit run-time type records, behind an object's virtual table
constexpr int kTableLocator = -4;        // the virtual table's word -1: complete object locator
constexpr int kLocatorHierarchy = 16;    // locator -> class hierarchy descriptor
constexpr int kHierarchyCount = 8;       // number of entries in the base class array
constexpr int kHierarchyArray = 12;      // -> base class array (of base class descriptors)
constexpr int kBaseClassType = 0;        // base class descriptor -> type descriptor
constexpr int kTypeDescriptorName = 8;   // decorated name, NUL-terminated, inside the descriptor
