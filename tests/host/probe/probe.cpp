// A test DLL that the host loads with --plugin. On attach it checks the host from the inside, the
// way a plug-in sees it, and prints one line per finding on standard output:
//   SCAN <name> count=<matches> lowest=<address> intended=<address> protect=<page protection of lowest>
//   PASS <entry>: <what>     or     FAIL <entry>: <what>
// It uses a scanner of its own and reaches the engine only through the entries and the records the
// host exports for tests.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/engine/signature_record.h"
#include "tests/support/host/plugin_signatures.h"

// Calls fn with the given ecx and edx and argc words of argv on the stack. Returns the number of
// bytes the callee popped, stores eax, and sets preserved to nonzero if the callee-saved registers
// came back unchanged.
extern "C" unsigned probe_call(const void* fn, unsigned ecx, unsigned edx, int argc, const unsigned* argv,
                               unsigned* eax, unsigned* preserved);

namespace {

// Bounds of the loaded host executable and its two exported tables, all set by run() before the
// first check. Both tables end at a row with a null name.
const unsigned char* g_base;
unsigned g_size;
const HostSignature* g_sigs;
const HostClass* g_classes;

// Counts the matches of a pattern of hex bytes and ? over the host's image, and keeps the address
// of the first. Overlapping matches count separately, as the search moves on by one byte each
// time.
void scan(const char* pattern, unsigned* count, const unsigned char** lowest) {
  std::vector<int> bytes;   // -1 for a wildcard
  for (const char* p = pattern; *p;) {
    while (*p == ' ') ++p;
    if (*p == '?') {
      bytes.push_back(-1);
      ++p;
    } else if (*p) {
      bytes.push_back(static_cast<int>(strtoul(p, const_cast<char**>(&p), 16)));
    }
  }
  *count = 0;
  *lowest = nullptr;
  size_t n = bytes.size();
  for (size_t s = 0; s + n < g_size; ++s) {
    size_t k = 0;
    while (k < n && (bytes[k] < 0 || g_base[s + k] == bytes[k])) ++k;
    if (k == n) {
      if (!*count) *lowest = g_base + s;
      ++*count;
    }
  }
}

const HostSignature* sig(const char* name) {
  for (const HostSignature* s = g_sigs; s->name; ++s)
    if (strcmp(s->name, name) == 0) return s;
  return nullptr;
}
// Dereferences the row without a check, so the name must be in the host's table.
const void* entry(const char* name) { return sig(name)->entry; }

const HostClass* host_class(const char* name) {
  for (const HostClass* c = g_classes; c->name; ++c)
    if (strcmp(c->name, name) == 0) return c;
  return nullptr;
}

// entries_test.cpp picks these lines out by the first word and by the name up to the colon, so the
// format must stay in step with it.
void report(const char* who, bool ok, const std::string& what) {
  printf("%s %s: %s\n", ok ? "PASS" : "FAIL", who, what.c_str());
}

struct Result {
  unsigned eax, popped;
  bool preserved;
};

// The probe handles the engine's records as 32-bit addresses plus byte offsets; these helpers read
// them without any check, so the address must be valid.
unsigned u(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }
template <typename T> T* at(unsigned address, unsigned offset) { return reinterpret_cast<T*>(address + offset); }
unsigned word(unsigned address, unsigned offset) { return *at<unsigned>(address, offset); }
const char* text(unsigned address) { return reinterpret_cast<const char*>(address); }

// Calls an entry and checks the bytes it popped and the callee-saved registers.
Result call(const char* name, unsigned ecx, unsigned edx, std::initializer_list<unsigned> args, unsigned pops) {
  std::vector<unsigned> a(args);
  Result r;
  unsigned preserved = 0;
  r.popped = probe_call(entry(name), ecx, edx, static_cast<int>(a.size()), a.data(), &r.eax, &preserved);
  r.preserved = preserved != 0;
  // Every call reports under the entry's name, so a call made only to set something up also checks
  // that entry's calling convention. pops is 0 where the caller cleans the stack or nothing is
  // pushed.
  report(name, r.popped == pops && r.preserved,
         "pops " + std::to_string(r.popped) + " (expected " + std::to_string(pops) + "), callee-saved registers " +
             (r.preserved ? "kept" : "changed"));
  return r;
}

// Returns the address of the interned text. Checks below compare such addresses to tell whether
// two names are the same string.
unsigned insert(const char* s, unsigned caseSensitive = 0) {
  return call("tsf_BlStringTable__insert", 0, 0, {u(s), caseSensitive}, 8).eax;
}
// A null name asks for the global namespace. Other names are interned first, since namespaces hold
// the string table's pointers.
unsigned find_ns(const char* name) {
  return call("tsf_BlNamespace__find", name ? insert(name) : 0, 0, {}, 0).eax;
}
// The source goes in argv[1] of a two-word argv; argv[0] is left null. A null result becomes
// (null), which keeps it apart from an empty one.
std::string evaluate(const char* source) {
  const char* argv[2] = {nullptr, source};
  unsigned r = call("tsf_BlCon__evaluate", 0, 0, {0u, 2u, u(argv)}, 0).eax;
  return r ? text(r) : "(null)";
}
std::string get_var(const char* name) {
  unsigned r = call("tsf_BlCon__getVariable", u(name), 0, {}, 0).eax;
  return r ? text(r) : "(null)";
}
unsigned find_object(const char* name) { return call("tsf_BlSim__findObject_name", u(name), 0, {}, 0).eax; }
// The globals of the location rows, from the host's table (a --break may have removed the operands).
unsigned global(const char* name) { return u(sig(name)->operandTarget); }
// Changes the host's own counter in place; a cache built under the old value no longer counts.
void discard_cache() { ++*reinterpret_cast<unsigned*>(global("tsf_mCacheSequence")); }
void free_cache_blocks() {
  unsigned allocator = word(global("tsf_mCacheAllocator"), 0);
  call("tsf_BlDataChunker__freeBlocks", allocator, 0, {}, 0);
}
// Adds a console function to a namespace and fills its record by offset: type code at +12, least
// and greatest argc at +16 and +20, usage at +24, callback at +40. argc counts the name itself.
// The record keeps the usage pointer as given, so pass text that outlives it. Call discard_cache()
// or free_cache_blocks() afterwards, or a cached lookup won't see the entry.
unsigned make_entry(unsigned ns, const char* name, int type, int minArgs, int maxArgs, const char* usage,
                    const void* callback) {
  unsigned e = call("tsf_BlNamespace__createLocalEntry", ns, 0, {insert(name)}, 4).eax;
  *at<int>(e, 12) = type;
  *at<int>(e, 16) = minArgs;
  *at<int>(e, 20) = maxArgs;
  *at<const char*>(e, 24) = usage;
  *at<const void*>(e, 40) = callback;
  return e;
}

// ---- console callbacks
struct Seen {
  unsigned object = 0;
  int argc = 0;
  std::string args;
  int calls = 0;
} g_seen;

void note(unsigned object, int argc, const char** argv) {
  g_seen.object = object;
  g_seen.argc = argc;
  g_seen.args.clear();
  // Arguments are joined with bars, as in probeEcho|x, so one comparison checks their number,
  // order and text.
  for (int i = 0; i < argc; ++i) g_seen.args += std::string(i ? "|" : "") + (argv[i] ? argv[i] : "(null)");
  ++g_seen.calls;
}
const char* cb_text(unsigned o, int argc, const char** argv) {
  note(o, argc, argv);
  // Static, because the caller reads the returned text after this function has ended. The next
  // call overwrites it.
  static std::string r;
  r = "cb:" + std::string(argc > 1 ? argv[1] : "");
  return r.c_str();
}
int cb_int(unsigned o, int argc, const char** argv) { return note(o, argc, argv), -7; }
float cb_float(unsigned o, int argc, const char** argv) { return note(o, argc, argv), 0.5f; }
void cb_void(unsigned o, int argc, const char** argv) { note(o, argc, argv); }
// A bool comes back in the low byte alone. The upper bytes are filled so that a host testing the
// whole register would take 0xABCDEF00 from cb_bool_false for true and fail the check.
unsigned cb_bool_true(unsigned o, int argc, const char** argv) { return note(o, argc, argv), 0xABCDEF01u; }
unsigned cb_bool_false(unsigned o, int argc, const char** argv) { return note(o, argc, argv), 0xABCDEF00u; }

// ---- the checks
void check_scans() {
  for (const PluginSignature& p : kPluginSignatures) {
    unsigned count;
    const unsigned char* lowest;
    scan(p.pattern, &count, &lowest);
    MEMORY_BASIC_INFORMATION mbi{};
    if (lowest) VirtualQuery(lowest, &mbi, sizeof mbi);
    const HostSignature* s = sig(p.name);
    printf("SCAN %s count=%u lowest=0x%08x intended=0x%08x protect=0x%x\n", p.name, count, u(lowest), u(s->entry),
           static_cast<unsigned>(mbi.Protect));
    // The operand check needs a row that has an operand and whose lowest match is the entry;
    // broken and decoyed rows fail the second condition and are passed over.
    if (!s->operandTarget || lowest != s->entry) continue;
    unsigned operand = word(u(s->entry), s->operandOffset);
    report(s->name, operand == u(s->operandTarget), "operand at +" + std::to_string(s->operandOffset) +
                                                         " is the global's address");
  }
}

void check_print() {
  const char* fmt = "probe print %d|%s";
  // The two values follow the format on the stack as in any variadic call, and the caller clears
  // them, hence 0 popped. entries_test.cpp looks for the result, probe print 42|ok.
  call("tsh_BlPrintf", 0, 0, {u(fmt), 42u, u("ok")}, 0);
}

void check_string_table() {
  unsigned a = insert("ProbeText");
  report("tsf_BlStringTable__insert", a && strcmp(text(a), "ProbeText") == 0, "interns the text");
  report("tsf_BlStringTable__insert", insert("probetext") == a, "case flag 0 finds the text ignoring case");
  // ProbeText is already in the table, so an exact lookup must not settle for it but make a second
  // string.
  unsigned exact = insert("PROBETEXT", 1);
  report("tsf_BlStringTable__insert", exact != a && strcmp(text(exact), "PROBETEXT") == 0,
         "case flag 1 keeps a text of other case apart");
}

void check_namespaces() {
  unsigned global = find_ns(nullptr);
  report("tsf_BlNamespace__find", global && word(global, 0) == 0, "two nulls give the global namespace");
  report("tsf_BlNamespace__find", find_ns(nullptr) == global, "the same namespace every time");
  unsigned simObject = find_ns("SimObject");
  unsigned scriptObject = find_ns("ScriptObject");
  report("tsf_BlNamespace__find",
         word(simObject, 0) == insert("SimObject") && word(simObject, 16) != 0 && word(simObject, 8) == 0,
         "class namespace: name +0, class link +16, no parent");
  report("tsf_BlNamespace__find", word(scriptObject, 8) == simObject, "ScriptObject's parent is SimObject");
  unsigned pkg = call("tsf_BlNamespace__find", insert("ProbeNs"), insert("ProbePackage"), {}, 0).eax;
  report("tsf_BlNamespace__find", pkg && pkg != find_ns("ProbeNs"), "a package makes a namespace of its own");
}

void check_console_functions() {
  unsigned global = find_ns(nullptr);
  evaluate("echo(\"warm\");");   // builds the global namespace's lookup cache
  // The order matters: the cache was built just before, so the first evaluate can't see the entry
  // and the second, after discard_cache(), can.
  make_entry(global, "probeEcho", 1, 2, 3, "(a [, b])", reinterpret_cast<void*>(cb_text));
  g_seen = Seen();
  std::string r = evaluate("probeEcho(x);");
  report("tsf_BlNamespace__createLocalEntry", g_seen.calls == 0 && r.empty(),
         "a new entry stays hidden while the lookup cache is kept");
  discard_cache();
  r = evaluate("probeEcho(x);");
  report("tsf_mCacheSequence", g_seen.calls == 1 && r == "cb:x", "bumping the counter discards the cache");
  report("tsf_BlCon__evaluate", g_seen.object == 0 && g_seen.argc == 2 && g_seen.args == "probeEcho|x",
         "callback gets object 0, argc 2, argv {name, x}: " + g_seen.args);
  make_entry(global, "probeEcho2", 1, 1, 1, "()", reinterpret_cast<void*>(cb_text));
  // Tries the other way to drop the cache, and with a new entry, as probeEcho is visible by now.
  free_cache_blocks();
  g_seen = Seen();
  evaluate("probeEcho2();");
  report("tsf_BlDataChunker__freeBlocks", g_seen.calls == 1, "freeing the cache's blocks discards the cache");

  g_seen = Seen();
  // probeEcho takes an argc of 2 to 3 including its name; these calls give 1 and 4.
  evaluate("probeEcho(); probeEcho(1, 2, 3);");
  report("tsf_BlCon__evaluate", g_seen.calls == 0, "argc outside min/max is refused");

  struct {
    const char* name;
    int type;
    const void* cb;
    const char* expect;
  } typed[] = {
      {"probeInt", 2, reinterpret_cast<void*>(cb_int), "-7"},
      {"probeFloat", 3, reinterpret_cast<void*>(cb_float), "0.5"},
      {"probeVoid", 4, reinterpret_cast<void*>(cb_void), ""},
      {"probeTrue", 5, reinterpret_cast<void*>(cb_bool_true), "1"},
      {"probeFalse", 5, reinterpret_cast<void*>(cb_bool_false), "0"},
  };
  for (const auto& t : typed) make_entry(global, t.name, t.type, 1, 1, "()", t.cb);
  discard_cache();
  for (const auto& t : typed) {
    std::string src = std::string("$probeResult = ") + t.name + "();";
    std::string got = evaluate(src.c_str());
    report("tsf_BlCon__evaluate", got == t.expect && get_var("$probeResult") == t.expect,
           std::string("type code ") + std::to_string(t.type) + " gives \"" + t.expect + "\", got \"" + got + "\"");
  }

  const char* executefArgv[] = {"probeEcho", "viaExecutef"};
  unsigned r7 = call("tsf_BlCon__executef", 0, 0, {2u, u(executefArgv[0]), u(executefArgv[1])}, 0).eax;
  report("tsf_BlCon__executef", r7 && std::string(text(r7)) == "cb:viaExecutef", "calls the named function");

  unsigned settings = find_object("HostSettings");
  // A method's argc also counts the object id, so least and greatest are 3: name, id and x. The
  // call below passes only the name and m and says 2; the id is put between them before the
  // callback runs.
  make_entry(find_ns("ScriptObject"), "probeMethod", 1, 3, 3, "(x)", reinterpret_cast<void*>(cb_text));
  discard_cache();
  g_seen = Seen();
  call("tsf_BlCon__executefSimObj", 0, 0, {settings, 2u, u("probeMethod"), u("m")}, 0);
  report("tsf_BlCon__executefSimObj",
         g_seen.calls == 1 && g_seen.object == settings &&
             g_seen.args == "probeMethod|" + std::to_string(word(settings, 32)) + "|m",
         "calls the method on the object with its id first: " + g_seen.args);
}

void check_evaluate_and_variables() {
  report("tsf_BlCon__evaluate", evaluate("$probeVar = \"seven\";") == "seven", "returns the last statement's value");
  report("tsf_BlCon__getVariable", get_var("$probeVar") == "seven" && get_var("PROBEVAR") == "seven",
         "reads a variable with or without $, ignoring case");
  report("tsf_BlCon__getVariable", get_var(nullptr).empty() && get_var("$probeNever").empty(),
         "null or unknown names read as \"\"");

  // Here the address of the global is itself the dictionary, unlike tsf_gIdDictionary, which holds
  // a pointer to one.
  unsigned dict = global("tsf_gEvalState_globalVars");
  // Static storage, because the console variables registered below keep pointing at it after this
  // function returns.
  static int i = 5;
  static float f = 1.5f;
  static bool b = false;
  static const char* t = "before";
  static int intStore[16] = {1, 2};
  static float floatStore[16] = {0.25f};
  // Vector layout: how many elements are in use, how many fit, and where they are. vi starts with
  // 2 of 16 in use.
  static struct {
    unsigned elementCount, arraySize;
    void* array;
  } vi = {2, 16, intStore}, vf = {1, 16, floatStore};
  struct {
    const char* name;
    int type;
    void* storage;
    const char* initial;
    const char* assign;
    const char* reread;
  } vars[] = {
      {"$probeI", 4, &i, "5", "-12", "-12"},
      {"$probeF", 8, &f, "1.5", "0.125", "0.125"},
      {"$probeB", 6, &b, "0", "true", "1"},
      {"$probeT", 10, &t, "before", "after", "after"},
      {"$probeVI", 5, &vi, "1 2", "7 8 9", "7 8 9"},
      {"$probeVF", 9, &vf, "0.25", "0.5 1.5", "0.5 1.5"},
  };
  for (const auto& v : vars) {
    call("tsf_BlDictionary__addVariable", dict, 0, {u(v.name), static_cast<unsigned>(v.type), u(v.storage)}, 12);
    std::string first = get_var(v.name);
    std::string src = std::string(v.name) + " = \"" + v.assign + "\";";
    evaluate(src.c_str());
    std::string second = get_var(v.name);
    report("tsf_BlDictionary__addVariable", first == v.initial && second == v.reread,
           std::string("code ") + std::to_string(v.type) + ": read \"" + first + "\", after assignment \"" + second +
               "\"");
  }
  // Checks the storage itself rather than the text. Assigning 7 8 9 to $probeVI must raise
  // elementCount from 2 to 3 and put 9 in intStore[2].
  report("tsf_BlDictionary__addVariable",
         i == -12 && f == 0.125f && b && strcmp(t, "after") == 0 && vi.elementCount == 3 && intStore[2] == 9 &&
             vf.elementCount == 2 && floatStore[1] == 1.5f,
         "assignments land in the native storage");
  i = 99;
  report("tsf_BlDictionary__addVariable", get_var("$probeI") == "99", "native changes are read in place");
  bool* bytes = &b;
  b = false;
  evaluate("$probeB = 1;");
  report("tsf_BlDictionary__addVariable", *reinterpret_cast<unsigned char*>(bytes) == 1, "a bool is one byte");
}

void check_objects() {
  unsigned settings = find_object("HostSettings");
  unsigned root = find_object("RootGroup");
  report("tsf_BlSim__findObject_name", settings && root && settings != root, "finds start-up objects by name");
  std::string idText = std::to_string(word(settings, 32));
  report("tsf_BlSim__findObject_name", find_object(idText.c_str()) == settings, "finds an object by its id text");
  report("tsf_BlSim__findObject_name", find_object("probeNoSuchObject") == 0, "null for an unknown name");

  unsigned dictionary = word(global("tsf_gIdDictionary"), 0);
  unsigned id = word(settings, 32);
  // Buckets start at +4, one word each, and are chosen by the low 12 bits of the id: id 4097 gives
  // 4097 & 0xFFF = 1, so the word at +8. Objects that share a bucket are linked at +16.
  unsigned o = word(dictionary, 4 * (id & 0xFFF));
  while (o && word(o, 32) != id) o = word(o, 16);
  report("tsf_gIdDictionary", o == settings, "the object is in bucket id & 0xFFF, chained at +16");

  unsigned buffer = call("tsf_BlStringStack__getArgBuffer", 0, 0, {100u}, 4).eax;
  if (buffer) memset(reinterpret_cast<void*>(buffer), 'x', 100);
  report("tsf_BlStringStack__getArgBuffer", buffer != 0, "hands out a writable buffer");

  unsigned color = insert("color");
  call("tsf_BlSimObject__setDataField", settings, 0, {color, u(""), u("red")}, 12);
  call("tsf_BlSimObject__setDataField", settings, 0, {color, u("2"), u("blue")}, 12);
  unsigned plain = call("tsf_BlSimObject__getDataField", settings, 0, {color, u("")}, 8).eax;
  unsigned indexed = call("tsf_BlSimObject__getDataField", settings, 0, {color, u("2")}, 8).eax;
  unsigned missing = call("tsf_BlSimObject__getDataField", settings, 0, {insert("probeNone"), u("")}, 8).eax;
  report("tsf_BlSimObject__getDataField",
         std::string(text(plain)) == "red" && std::string(text(indexed)) == "blue" && *text(missing) == 0,
         "fields by name and array index");

  // Namespace chain of a named script object: its own namespace, then its classes'.
  unsigned ns = word(settings, 36);
  unsigned parent = ns ? word(ns, 8) : 0;
  report("SimObject namespaces",
         ns && strcmp(text(word(ns, 0)), "HostSettings") == 0 && word(ns, 16) == 0 && parent &&
             strcmp(text(word(parent, 0)), "ScriptObject") == 0 && word(parent, 16) != 0,
         "object +36: own namespace, then its class namespace");
}

// Script classes: a script object's namespace chain is its name's, its class's, its superClass's,
// then the engine classes'; every name is the string table's and outlives the object.
void check_script_classes() {
  evaluate("new ScriptObject(ProbeShip) { class = ProbeVehicle; superClass = ProbeThing; };");
  unsigned ship = find_object("ProbeShip");
  const struct {
    const char* name;
    bool classLink;
  } expected[] = {{"ProbeShip", false}, {"ProbeVehicle", false}, {"ProbeThing", false}, {"ScriptObject", true},
                  {"SimObject", true}};
  std::vector<unsigned> chain;
  // Stops after 8 links, so a chain that loops back on itself can't hang the host.
  for (unsigned n = ship ? word(ship, 36) : 0; n && chain.size() < 8; n = word(n, 8)) chain.push_back(n);
  bool ok = chain.size() == 5;
  std::string names;
  for (size_t k = 0; k < chain.size(); ++k) {
    names += std::string(k ? " " : "") + text(word(chain[k], 0));
    // Addresses are compared, not text: the namespace must hold the very string the table returns.
    ok = ok && k < 5 && word(chain[k], 0) == insert(expected[k].name) &&
         (word(chain[k], 16) != 0) == expected[k].classLink;
  }
  report("script classes", ok, "object +36, parents at +8, class links at +16: " + names);

  std::string carId = evaluate("$probeCar = new ScriptObject() { class = ProbeVehicle; };");
  unsigned car = find_object(carId.c_str());
  report("script classes", car && chain.size() > 1 && word(car, 36) == chain[1],
         "an unnamed object of a script class starts at its class's namespace");

  std::vector<const char*> held;
  // Takes the bare pointers before the delete; reading them afterwards shows that the names don't
  // belong to the object.
  for (unsigned n : chain) held.push_back(text(word(n, 0)));
  evaluate("ProbeShip.delete();");
  ok = find_object("ProbeShip") == 0 && held.size() == 5;
  for (size_t k = 0; ok && k < held.size(); ++k) ok = strcmp(held[k], expected[k].name) == 0;
  report("script classes", ok, "the names stay readable after the object is deleted");
}

void check_heap() {
  SetLastError(0);
  Result r = call("op__new", 24, 0x1234, {}, 0);
  DWORD error = GetLastError();
  report("op__new", r.eax != 0 && error == 0x5A5A, "returns a block and leaves last error 0x5A5A");
  memset(reinterpret_cast<void*>(r.eax), 0xAB, 24);
  call("op__delete", r.eax, 0, {}, 0);
  call("op__delete", 0, 0, {}, 0);
  Result huge = call("op__new", 256u * 1024 * 1024 + 1, 0, {}, 0);
  report("op__new", huge.eax == 0, "null above 256 MiB");
}

// Lays out an object by hand: a zeroed block of the class's size with its vtable at +0. No
// constructor runs and the object is not registered, so the caller must register it or free it.
unsigned build_object(const char* cls) {
  const HostClass* c = host_class(cls);
  unsigned o = call("op__new", c->size, 0, {}, 0).eax;
  memset(reinterpret_cast<void*>(o), 0, c->size);
  *at<const void*>(o, 0) = c->vtable;
  return o;
}

void check_lifecycle() {
  unsigned refused = build_object("RefusedObject");
  Result r = call("SimObject__registerObject", refused, 0, {}, 0);
  // The bool result is in AL only. The check wants nonzero upper bits beside a zero AL, which is
  // the case a caller must handle by testing just the low byte.
  report("SimObject__registerObject", (r.eax & 0xFF) == 0 && (r.eax >> 8) != 0,
         "refuses RefusedObject: AL 0, upper bits not cleared");
  // A refused object still belongs to the caller.
  call("op__delete", refused, 0, {}, 0);

  unsigned o = build_object("ScriptObject");
  r = call("SimObject__registerObject", o, 0, {}, 0);
  unsigned id = word(o, 32);
  std::string idText = std::to_string(id);
  report("SimObject__registerObject", (r.eax & 0xFF) == 1 && id != 0 && find_object(idText.c_str()) == o &&
                                          (word(o, 24) & 8) != 0,
         "registers, gives an id, runs onAdd");
  // Once registered, the object is deleted through the script, which also takes its id out of the
  // lookup.
  evaluate(("delete(" + idText + ");").c_str());
  report("SimObject__registerObject", find_object(idText.c_str()) == 0, "deleted again by script");

  // onAdd and onRemove are called directly here, without registration, so the flag change is
  // theirs alone.
  unsigned loose = build_object("SimObject");
  r = call("SimObject__onAdd", loose, 0, {}, 0);
  report("SimObject__onAdd", (r.eax & 0xFF) == 1 && (word(loose, 24) & 8) != 0, "sets flag 8 at +24");
  call("SimObject__onRemove", loose, 0, {}, 0);
  report("SimObject__onRemove", (word(loose, 24) & 8) == 0, "clears flag 8 at +24");
  call("op__delete", loose, 0, {}, 0);
}

void check_type_records() {
  struct {
    const char* cls;
    std::vector<const char*> bases;
  } expected[] = {
      {"SimObject", {".?AVSimObject@@"}},
      {"ScriptObject", {".?AVScriptObject@@", ".?AVSimObject@@"}},
      {"SimSet", {".?AVSimSet@@", ".?AVSimObject@@"}},
      {"SimGroup", {".?AVSimGroup@@", ".?AVSimSet@@", ".?AVSimObject@@"}},
      {"RefusedObject", {".?AVRefusedObject@@", ".?AVSimObject@@"}},
  };
  for (const auto& e : expected) {
    // Follows the Visual C++ run-time type records for 32-bit code: the word before the vtable is
    // the object locator, whose +16 leads to the class hierarchy, whose +12 is the array of base
    // classes. The class itself comes first, then its bases up to the root.
    unsigned vtable = u(host_class(e.cls)->vtable);
    unsigned locator = word(vtable - 4, 0);
    unsigned hierarchy = word(locator, 16);
    unsigned array = word(hierarchy, 12);
    // The locator and the first array element must name the same type descriptor.
    bool ok = word(hierarchy, 8) == e.bases.size() && word(locator, 12) == word(word(array, 0), 0);
    std::string names;
    for (size_t k = 0; k < e.bases.size(); ++k) {
      const char* name = text(word(word(array, 4 * k), 0) + 8);
      names += std::string(k ? " " : "") + name;
      ok = ok && strcmp(name, e.bases[k]) == 0;
    }
    ok = ok && word(array, 4 * e.bases.size()) == 0;
    report("type records", ok, std::string(e.cls) + ": " + names);
  }
  unsigned settings = find_object("HostSettings");
  report("type records", word(settings, 0) == u(host_class("ScriptObject")->vtable),
         "a start-up object carries its class's table");
}

void run() {
  // A null name gives the host executable, not this DLL.
  HMODULE exe = GetModuleHandleA(nullptr);
  g_base = reinterpret_cast<const unsigned char*>(exe);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(g_base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(g_base + dos->e_lfanew);
  g_size = nt->OptionalHeader.SizeOfImage;
  g_sigs = reinterpret_cast<const HostSignature*>(GetProcAddress(exe, "zelvin_host_signatures"));
  g_classes = reinterpret_cast<const HostClass*>(GetProcAddress(exe, "zelvin_host_classes"));
  // Returns before DONE is printed, so the tests see an unfinished run.
  if (!g_sigs || !g_classes) {
    printf("FAIL probe: the host exports no signature or class table\n");
    return;
  }
  check_scans();
  check_print();
  check_string_table();
  check_namespaces();
  check_console_functions();
  check_evaluate_and_variables();
  check_objects();
  check_script_classes();
  check_heap();
  check_lifecycle();
  check_type_records();
  printf("DONE\n");
}

}  // namespace

// The whole check runs inside the load, so it is over before the host gets the module handle back.
// TRUE is returned even after failures: they are reported as lines, and the host carries on.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    run();
    fflush(stdout);
  }
  return TRUE;
}
