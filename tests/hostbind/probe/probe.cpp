// A plug-in for the stand-in host that brings the binding layer up the way Zelvin.dll does and
// exposes the layer's operations to scripts, so that tests can drive them through the host.
//
// At attach it prints one line on standard output, "probe symbols: " and one letter per row of the
// symbol table in resolution order: S for the host's own place, 0 for null, X for anything else.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/signatures/signatures.h"
#include "hostbind/engine/console.h"
#include "hostbind/engine/rtti.h"
#include "hostbind/engine/script.h"
#include "hostbind/code/symbols.h"

namespace {

// Brings the binding layer up at attach, prints how each symbol slot resolved, and only after
// success registers callbacks and variables with the host. From then on the host calls the
// callbacks with text arguments; most parse argv, pass the values to one layer operation and hand
// its result back. The bound variables are namespace-scope storage shared by the host, probeVars
// and probeBumpVars, so a change on one side is visible on the other. Pinning the module comes
// before registration because the host keeps those addresses.
struct Slot {
  const char* name;
  const void* slot;
};
// The list holds the addresses of the slots, not their values, because they are filled only during
// start-up. Its order decides the letter order that the tests compare with the symbol table.
const Slot kSlots[] = {
    {"tsh_BlPrintf", &tsh_BlPrintf},
    {"tsf_BlStringTable__insert", &tsf_BlStringTable__insert},
    {"tsf_BlNamespace__find", &tsf_BlNamespace__find},
    {"tsf_BlNamespace__createLocalEntry", &tsf_BlNamespace__createLocalEntry},
    {"tsf_BlDataChunker__freeBlocks", &tsf_BlDataChunker__freeBlocks},
    {"tsf_BlCon__evaluate", &tsf_BlCon__evaluate},
    {"tsf_BlCon__executef", &tsf_BlCon__executef},
    {"tsf_BlCon__executefSimObj", &tsf_BlCon__executefSimObj},
    {"tsf_BlCon__getVariable", &tsf_BlCon__getVariable},
    {"tsf_BlDictionary__addVariable", &tsf_BlDictionary__addVariable},
    {"tsf_BlSim__findObject_name", &tsf_BlSim__findObject_name},
    {"tsf_BlStringStack__getArgBuffer", &tsf_BlStringStack__getArgBuffer},
    {"tsf_BlSimObject__getDataField", &tsf_BlSimObject__getDataField},
    {"tsf_BlSimObject__setDataField", &tsf_BlSimObject__setDataField},
    {"tsf_mCacheSequence", &tsf_mCacheSequence},
    {"tsf_mCacheAllocator", &tsf_mCacheAllocator},
    {"tsf_gIdDictionary", &tsf_gIdDictionary},
    {"tsf_gEvalState_globalVars", &tsf_gEvalState_globalVars},
};

void report_symbols() {
  // A null module name means the running executable, so the expected places come from the host's
  // own exported table.
  const HostSignature* places = reinterpret_cast<const HostSignature*>(
      GetProcAddress(GetModuleHandleA(nullptr), "zelvin_host_signatures"));
  std::string letters;
  for (const Slot& s : kSlots) {
    const void* value;
    // The slots are pointers of many different types; copying the bytes reads each of them the
    // same way.
    std::memcpy(&value, s.slot, sizeof value);
    // Stays null when the host's table has no row of that name, so a filled slot then prints X.
    // Where a row has an operandTarget, that address is the expected place instead of the entry.
    const void* expected = nullptr;
    for (const HostSignature* p = places; p && p->name; ++p)
      if (std::strcmp(p->name, s.name) == 0) expected = p->operandTarget ? p->operandTarget : p->entry;
    // Null is tested first, so an unfilled slot prints 0 even if the expected place is null too.
    letters += !value ? '0' : value == expected ? 'S' : 'X';
  }
  printf("probe symbols: %s\n", letters.c_str());
  // Pushes the line out before DllMain returns, also when the load is about to be refused.
  fflush(stdout);
}

// Results of type-1 callbacks must outlive the call: one static text per callback is enough here.
const char* keep(std::string& slot, const std::string& text) {
  // The new text replaces the previous one, so a returned pointer holds only until the same
  // callback runs again.
  slot = text;
  return slot.c_str();
}
std::string hex(const void* p) {
  char b[16];
  // Zero padding gives 10 characters for every address, null included ("0x00000000"); the host
  // tests cut their lines at fixed offsets.
  snprintf(b, sizeof b, "0x%08x", reinterpret_cast<unsigned>(p));
  return b;
}

// ---- dispatch by type code
const char* probeText(unsigned, int argc, const char** argv) {
  static std::string r;
  return keep(r, std::string(argv[0]) + "|" + argv[1] + "|" + std::to_string(argc));
}
// argv[0] is the function's name, and argv[2] exists only when argc is 3. probeInt(40) gives 40 +
// 0, probeInt(40, 2) gives 42.
int probeInt(unsigned, int argc, const char** argv) { return atoi(argv[1]) + (argc > 2 ? atoi(argv[2]) : 0); }
// Dividing by 4 keeps small whole inputs exact in binary, so 1 prints as 0.25 and -10 as -2.5.
float probeFloat(unsigned, int, const char** argv) { return static_cast<float>(atof(argv[1])) / 4; }
// Counts the calls that reached the body; one the host rejects for its argument count leaves it
// unchanged.
int g_voidCalls;
void probeVoid(unsigned, int, const char**) { ++g_voidCalls; }
int probeVoidCalls(unsigned, int, const char**) { return g_voidCalls; }
bool probeBool(unsigned, int, const char** argv) { return atoi(argv[1]) != 0; }

// ---- script helpers
const char* probeIntArg(unsigned, int, const char** argv) {
  // Parsing in 64 bits first lets -2147483648 through as the lowest int.
  return tsf_GetIntArg(static_cast<int>(strtoll(argv[1], nullptr, 10)));
}
const char* probeFloatArg(unsigned, int, const char** argv) {
  return tsf_GetFloatArg(static_cast<float>(atof(argv[1])));
}
const char* probeThis(unsigned object, int, const char**) { return tsf_ScriptThis(object); }
const char* probeEval(unsigned, int, const char** argv) { return tsf_Eval(argv[1]); }
// Evaluates "$evalfHead = 1; //<n x's>\n$evalfTail = 1;", which is 34 + n characters long.
const char* probeEvalfCut(unsigned, int, const char** argv) {
  // The count must not be negative, since the cast would turn it into an enormous length.
  std::string filler(static_cast<size_t>(atoi(argv[1])), 'x');
  return tsf_Evalf("$evalfHead = 1; //%s\n$evalfTail = 1;", filler.c_str());
}
const char* probeFindId(unsigned, int, const char** argv) {
  static std::string r;
  // The unsigned cast selects the lookup by id, and strtoul keeps ids above the int range, such as
  // 4000000000.
  return keep(r, hex(tsf_FindObject(static_cast<unsigned>(strtoul(argv[1], nullptr, 10)))));
}
const char* probeFindName(unsigned, int, const char** argv) {
  static std::string r;
  return keep(r, hex(tsf_FindObject(argv[1])));
}
// Gives the object's address as a number, not its script id; an unknown name gives 0.
unsigned object_named(const char* name) { return reinterpret_cast<unsigned>(tsf_FindObject(name)); }
void probeSetField(unsigned, int, const char** argv) { tsf_SetDataField(object_named(argv[1]), argv[2], argv[3], argv[4]); }
const char* probeGetField(unsigned, int, const char** argv) {
  return tsf_GetDataField(object_named(argv[1]), argv[2], argv[3]);
}
const char* probeGetVar(unsigned, int, const char** argv) { return tsf_GetVar(argv[1]); }

// ---- type queries
const char* probeClassName(unsigned, int, const char** argv) {
  // A missing object is passed on as null, which the query answers with "-1".
  return RTTI_className(static_cast<unsigned*>(tsf_FindObject(argv[1])));
}
int probeInstanceOf(unsigned, int, const char** argv) {
  return RTTI_instanceOf(static_cast<unsigned*>(tsf_FindObject(argv[1])), argv[2]);
}
const char* probeNsClassName(unsigned, int, const char** argv) {
  // Asks the object's script namespaces for the class, where probeClassName asks the type records;
  // the results are spelled differently, "ScriptObject" against ".?AVScriptObject@@".
  return NamespaceClasses_getClassName(static_cast<SimObject*>(tsf_FindObject(argv[1])));
}
int probeNsInstanceOf(unsigned, int, const char** argv) {
  return NamespaceClasses_instanceOf(static_cast<SimObject*>(tsf_FindObject(argv[1])), argv[2]);
}

// ---- start-up again: the hooking library is already initialised by now
bool probeInitAgain(unsigned, int, const char**) { return tsh_InitInternal(); }

// ---- registration after the host has cached its lookups
int probeLate(unsigned, int, const char**) { return 7; }
void probeRegisterLate(unsigned, int, const char**) {
  // Left out of register_probe() on purpose of the test: a script can call probeLate first, see it
  // fail, then add it and call again.
  tsf_AddConsoleFunc(nullptr, nullptr, "probeLate", probeLate, "()", 1, 1);
}

// ---- variables bound to native storage
const char* g_text = "start";
// These are bound by address, so they must live as long as the host can run scripts.
int g_int = 5;
float g_float = 0.25f;
bool g_bool = true;
Vector<int> g_ints;
Vector<float> g_floats;

template <typename T> std::string join(const Vector<T>& v) {
  std::string out;
  char b[32];
  // Only elementCount entries are read; arraySize is capacity and may be larger. The cast to
  // double lets %g serve int and float alike, which prints whole numbers plainly up to six digits.
  for (unsigned i = 0; i < v.elementCount; ++i) {
    snprintf(b, sizeof b, "%s%g", i ? " " : "", static_cast<double>(v.array[i]));
    out += b;
  }
  return out;
}
template <typename T> void fill(Vector<T>* v, std::initializer_list<T> values) {
  // Receives the addresses of all three fields because it sets the count and can replace the
  // array. Four values end as 4 in use out of a capacity of 16.
  VectorResize(&v->arraySize, &v->elementCount, reinterpret_cast<void**>(&v->array),
               static_cast<unsigned>(values.size()), sizeof(T));
  unsigned i = 0;
  // Written after the resize, through the array pointer as it stands then; one read earlier could
  // be stale.
  for (T x : values) v->array[i++] = x;
}

const char* probeVars(unsigned, int, const char**) {
  static std::string r;
  char b[256];
  // Vectors print as contents (count/capacity), for example "1 2 3 4 (4/16)". The join()
  // temporaries live until the whole call ends, so their c_str() pointers stay valid.
  snprintf(b, sizeof b, "text=%s int=%d float=%g bool=%d ints=%s (%u/%u) floats=%s (%u/%u)", g_text ? g_text : "(null)",
           g_int, static_cast<double>(g_float), g_bool ? 1 : 0, join(g_ints).c_str(), g_ints.elementCount,
           g_ints.arraySize, join(g_floats).c_str(), g_floats.elementCount, g_floats.arraySize);
  return keep(r, b);
}
// Writes plain C++ storage without telling the layer; a script reads the new values because its
// variables refer to this storage. The int list grows to five entries and the float list shrinks
// to one.
void probeBumpVars(unsigned, int, const char**) {
  g_text = "native";
  g_int = -12;
  g_float = 1.5f;
  g_bool = false;
  fill(&g_ints, {7, 8, 9, 10, 11});
  fill(&g_floats, {2.5f});
}

void register_probe() {
  // The two numbers are the least and greatest argc, function name included, so "(text)" is 2, 2
  // and "()" is 1, 1. The usage text follows the name in the host's wrong-argument message.
  tsf_AddConsoleFunc(nullptr, nullptr, "probeText", probeText, "(text)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeInt", probeInt, "(a [, b])", 2, 3);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeFloat", probeFloat, "(x)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeVoid", probeVoid, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeVoidCalls", probeVoidCalls, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeBool", probeBool, "(x)", 2, 2);

  tsf_AddConsoleFunc(nullptr, nullptr, "probeIntArg", probeIntArg, "(n)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeFloatArg", probeFloatArg, "(x)", 2, 2);
  // A method of ScriptObject: the host passes the object and its id as the first argument.
  tsf_AddConsoleFunc(nullptr, "ScriptObject", "probeThis", probeThis, "()", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeEval", probeEval, "(source)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeEvalfCut", probeEvalfCut, "(fillerLength)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeFindId", probeFindId, "(id)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeFindName", probeFindName, "(name)", 2, 2);
  // Four script arguments plus the name make 5; the index has to be passed even when it is empty.
  tsf_AddConsoleFunc(nullptr, nullptr, "probeSetField", probeSetField, "(object, field, index, value)", 5, 5);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeGetField", probeGetField, "(object, field, index)", 4, 4);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeGetVar", probeGetVar, "(name)", 2, 2);

  tsf_AddConsoleFunc(nullptr, nullptr, "probeClassName", probeClassName, "(object)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeInstanceOf", probeInstanceOf, "(object, decoratedName)", 3, 3);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeNsClassName", probeNsClassName, "(object)", 2, 2);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeNsInstanceOf", probeNsInstanceOf, "(object, name)", 3, 3);

  tsf_AddConsoleFunc(nullptr, nullptr, "probeInitAgain", probeInitAgain, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeRegisterLate", probeRegisterLate, "()", 1, 1);

  fill(&g_ints, {1, 2, 3, 4});
  fill(&g_floats, {0.5f, 1.5f});
  // What is bound is the address of the pointer, so giving g_text another string changes what the
  // script reads.
  tsf_AddVar("$probeText", &g_text);
  tsf_AddVar("$probeInt", &g_int);
  tsf_AddVar("$probeFloat", &g_float);
  tsf_AddVar("$probeBool", &g_bool);
  tsf_AddVar("$probeInts", &g_ints);
  tsf_AddVar("$probeFloats", &g_floats);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeVars", probeVars, "()", 1, 1);
  tsf_AddConsoleFunc(nullptr, nullptr, "probeBumpVars", probeBumpVars, "()", 1, 1);
}

void pin_module() {
  HMODULE self;
  // The first flag makes the call treat its second argument as an address inside the module, so
  // the DLL's file name is not needed. The pin flag keeps the module loaded until the process
  // ends, however often it is freed.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCSTR>(&pin_module), &self);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  // The second start runs only if the first succeeded; otherwise its slots stay null and print as
  // 0.
  bool ok = tsh_InitInternal() && tsf_InitInternal();
  // Comes before the result is tested so that a failed start still prints its letters, which the
  // broken-row test reads.
  report_symbols();
  // Returning FALSE makes the load fail and the DLL is unloaded, so nothing may have been
  // registered with the host by this point.
  if (!ok) return FALSE;
  pin_module();  // the host keeps our callbacks and storage until it exits
  register_probe();
  return TRUE;
}
