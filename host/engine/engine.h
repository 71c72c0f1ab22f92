#pragma once
// The stand-in engine's records and the functions its parts share.
// Record layouts are fixed: a plug-in reads and writes them at these offsets.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct Namespace;
struct SimObject;

// A function entry of a namespace.
struct NamespaceEntry {
  Namespace* ns;          // +0
  NamespaceEntry* next;   // +4  next entry of the same namespace
  const char* name;       // +8  interned
  int type;               // +12 callback type code 1..5
  int minArgs;            // +16 argc bounds, argv[0] included
  int maxArgs;            // +20
  const char* usage;      // +24
  const char* package;    // +28
  int reserved[2];        // +32
  void* callback;         // +40
};
static_assert(offsetof(NamespaceEntry, type) == 12 && offsetof(NamespaceEntry, usage) == 24 &&
              offsetof(NamespaceEntry, callback) == 40, "namespace entry layout");

struct Namespace {
  const char* name;            // +0  interned, null for the global namespace
  const char* package;         // +4
  Namespace* parent;           // +8
  Namespace* next;             // +12 list of all namespaces
  const void* classRep;        // +16 non-null for a namespace that stands for an engine class
  NamespaceEntry* entries;     // +20
  NamespaceEntry** hashTable;  // +24 lookup cache, from the cache allocator
  unsigned hashSize;           // +28
  unsigned hashSequence;       // +32 value of mCacheSequence when the cache was built
  unsigned hashGeneration;     // +36 the cache allocator's generation when it was built
};
static_assert(offsetof(Namespace, parent) == 8 && offsetof(Namespace, classRep) == 16, "namespace layout");

// One field value of an object, allocated through the engine's operator new.
struct FieldRecord {
  FieldRecord* next;
  const char* name;    // interned
  const char* index;   // interned, "" for none
  const char* value;   // interned (case-sensitive)
};

// Block that registration gives every object: its field list.
struct FieldDictionary {
  FieldRecord* head;
  unsigned count;
  unsigned reserved[6];
};

enum ObjectFlags : unsigned { kRegistered = 1, kDeleted = 2, kAdded = 8 };

struct ClassInfo;

struct SimObject {
  const void* vtable;          // +0
  const char* objectName;      // +4  interned or null
  const ClassInfo* cls;        // +8
  SimObject* nextByName;       // +12
  SimObject* nextInIdBucket;   // +16
  FieldDictionary* fields;     // +20
  unsigned flags;              // +24
  unsigned reserved28;         // +28
  unsigned id;                 // +32
  Namespace* ns;               // +36
  unsigned reserved40;         // +40
  SimObject* group;            // +44
  unsigned memberCount;        // +48 (sets and groups)
  unsigned reserved[3];        // +52
};
static_assert(offsetof(SimObject, nextInIdBucket) == 16 && offsetof(SimObject, flags) == 24 &&
              offsetof(SimObject, id) == 32 && offsetof(SimObject, ns) == 36 &&
              offsetof(SimObject, group) == 44 && sizeof(SimObject) == 64, "object layout");

struct ClassInfo {
  const char* name;
  unsigned size;
  const void* vtable;          // address of the first slot; the word before it is the locator
  const ClassInfo* parent;
  bool refused;                // registerObject refuses objects of this class
  Namespace* ns;               // set at start-up
};

// Chunk allocator: blocks from the C runtime heap, handed out in pieces, freed all at once.
struct DataChunker {
  void* blocks;        // +0 first block (each block starts with a pointer to the next)
  unsigned blockSize;  // +4
  unsigned used;       // +8 bytes used in the first block
  unsigned generation; // +12 bumped by every freeBlocks
};

// The global variable dictionary; the table behind it lives in the C++ heap.
struct Dictionary {
  void* table;
  unsigned reserved[3];
};

// ---- entry points (entries.S), in their own calling forms
extern "C" {
extern char host_decoy_page[4096];
extern char entry_Printf[], entry_StringTable__insert[], entry_Namespace__find[],
    entry_Namespace__createLocalEntry[], entry_DataChunker__freeBlocks[], entry_Con__evaluate[],
    entry_Con__executef[], entry_Con__executefSimObj[], entry_Con__getVariable[],
    entry_Dictionary__addVariable[], entry_Sim__findObject_name[], entry_StringStack__getArgBuffer[],
    entry_SimObject__getDataField[], entry_SimObject__setDataField[], entry_stampEntry[],
    entry_cacheAllocatorTail[], entry_idDictionaryTail[], entry_conInit[], entry_op__new[],
    entry_op__delete[], entry_SimObject__onAdd[], entry_SimObject__registerObject[],
    entry_SimObject__onRemove[];
extern char alt_Printf[], alt_StringTable__insert[], alt_Namespace__find[], alt_Namespace__createLocalEntry[],
    alt_DataChunker__freeBlocks[], alt_Con__evaluate[], alt_Con__executef[], alt_Con__executefSimObj[],
    alt_Con__getVariable[], alt_Dictionary__addVariable[], alt_Sim__findObject_name[],
    alt_StringStack__getArgBuffer[], alt_SimObject__getDataField[], alt_SimObject__setDataField[],
    alt_stampEntry[], alt_cacheAllocatorTail[], alt_idDictionaryTail[], alt_conInit[], alt_op__new[],
    alt_op__delete[], alt_SimObject__onAdd[], alt_SimObject__registerObject[], alt_SimObject__onRemove[];

extern unsigned mCacheSequence;
extern DataChunker* host_cache_allocator;
extern SimObject** host_id_dictionary;
extern Dictionary gEvalState_globalVars;

void host_init_cache_allocator();
SimObject* host_init_sim();
NamespaceEntry* host_add_command(Namespace* ns, const char* name, int type, int minArgs, int maxArgs,
                                 void* callback, const char* usage);
}

// Typed views of the entries, for the engine's own calls.
typedef void (*PrintfFn)(const char* format, ...);
typedef void* (__attribute__((fastcall)) * OpNewFn)(unsigned size, unsigned spare);
typedef void (__attribute__((fastcall)) * OpDeleteFn)(void* block, unsigned spare);
typedef unsigned (__attribute__((fastcall)) * ObjectFn)(SimObject* object, unsigned spare);
typedef const char* (*EvaluateFn)(unsigned object, int argc, const char** argv);

inline PrintfFn con_printf_entry() { return reinterpret_cast<PrintfFn>(entry_Printf); }
inline void* engine_new(unsigned size) { return reinterpret_cast<OpNewFn>(entry_op__new)(size, 0); }
inline void engine_delete(void* block) { reinterpret_cast<OpDeleteFn>(entry_op__delete)(block, 0); }

// ---- engine parts
// Functions on the way from a script to the engine's operator new have C names, so that the linker
// map names the frames of a stack taken there (see host/README.md, Call paths).
// Serialises the engine's shared structures (recursive).
void engine_lock();
void engine_unlock();
struct EngineLock {
  EngineLock() { engine_lock(); }
  ~EngineLock() { engine_unlock(); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
};

// heap.cpp
bool heap_select_lean();              // before the first allocation only; false once the heap is in use
// Bookkeeping mode only: in lean mode there is no count (0).
unsigned heap_thread_live_blocks();   // blocks this thread allocated minus those it freed
// The calling thread's new and delete use `heap` from now on (null: the engine's heap again); a
// block must go back on the thread that allocated it. False if no thread slot was to be had.
bool heap_thread_own(void* heap);

// heap_bench.cpp
void heap_bench_register();           // benchHeapPairs and benchCopyPairs, once the console exists
// thread_bench.cpp
void thread_bench_register();         // benchThreads and benchConsoleStall (from heap_bench_register)
// level_bench.cpp
void level_bench_register();          // benchLevel (from heap_bench_register)

// call_paths.cpp
void call_paths_register();           // allocDeep, allocDeepElsewhere, allocShallow
void planted_register();              // allocLost, allocHeld, allocChain, ... (planted.cpp)

// string_table.cpp
extern "C" const char* StringTable_insert(const char* text, int caseSensitive);
const char* intern(const std::string& text);          // case-insensitive
const char* intern_exact(const std::string& text);    // case-sensitive

// namespaces.cpp
extern "C" Namespace* Namespace_find(const char* name, const char* package);
Namespace* global_namespace();
NamespaceEntry* namespace_lookup(Namespace* ns, const char* internedName);

// classes.cpp
const ClassInfo* find_class(const std::string& name);
const std::vector<const ClassInfo*>& all_classes();
const ClassInfo* class_of(const SimObject* object);   // by its virtual table
void classes_init_namespaces();

// sim.cpp
// What a script's "new Class(name) { field = value; ... }" gives besides the class and the name:
// a script object's class and superClass fields link namespaces, the others become data fields.
struct ObjectFields {
  std::vector<std::pair<std::string, std::string>> fields;   // in the order written
};
// Null if the class is unknown, a namespace link is refused (printed) or the registration is
// refused; with keepRefused, a refused object is returned unregistered instead of being released.
extern "C" SimObject* create_object(const std::string& className, const std::string& name, bool* unknownClass,
                                    bool keepRefused = false, const ObjectFields* fields = nullptr);
// A block of the class's size with its virtual table, from the engine's operator new.
extern "C" SimObject* ConsoleObject_create(const ClassInfo* cls);
void delete_object(SimObject* object);
extern "C" SimObject* reregister_object(SimObject* object);   // null if the new registration is refused
void remove_object(SimObject* object);   // out of the simulation (onRemove), block not deleted
SimObject* find_object_by_id(unsigned id);
extern "C" SimObject* Sim_findObject_name(const char* name);
SimObject* resolve_object(const std::string& nameOrId);

// console.cpp
void con_print(const std::string& line);    // through the engine's print entry
void con_set_log(FILE* log);
extern "C" std::string con_call(Namespace* ns, const std::string& name, SimObject* object,
                                const std::vector<std::string>& args, bool* found);
const char* arg_buffer_copy(const std::string& text);
extern "C" std::string con_call_method(SimObject* object, const std::string& method,
                                       const std::vector<std::string>& args);

// variables.cpp
bool var_get(const std::string& name, std::string* value);
void var_set(const std::string& name, const std::string& value);

// script.cpp
// Runs every statement; returns the last one's value. With showResults (the interactive console),
// a statement that is a bare function or method call with a non-empty result prints "==> RESULT".
extern "C" std::string script_run(const std::string& source, const std::string& fileName, bool showResults = false);

// plugins.cpp
bool plugin_load(const std::string& path);
bool plugin_unload(const std::string& path);

// patching.cpp
bool apply_break(const std::string& name);
bool apply_decoy(const std::string& name);
