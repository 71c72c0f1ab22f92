// Simulation objects: the id dictionary, names, registration, removal and data fields.
#include <cstdlib>
#include <cstring>

#include "host/engine/engine.h"

namespace {

const unsigned kBuckets = 4096;

unsigned g_next_id = 1;
SimObject* g_named = nullptr;   // objects with a name, chained through nextByName
SimObject* g_root = nullptr;

typedef void (*Slot)(SimObject*);
Slot slot(SimObject* o, int i) { return static_cast<const Slot*>(o->vtable)[i]; }

unsigned call_object_entry(char* entry, SimObject* o) { return reinterpret_cast<ObjectFn>(entry)(o, 0); }

bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

void link_object(SimObject* o) {
  SimObject** bucket = &host_id_dictionary[o->id & (kBuckets - 1)];
  o->nextInIdBucket = *bucket;
  *bucket = o;
  if (o->objectName) {
    o->nextByName = g_named;
    g_named = o;
  }
}

void unlink_object(SimObject* o) {
  for (SimObject** p = &host_id_dictionary[o->id & (kBuckets - 1)]; *p; p = &(*p)->nextInIdBucket) {
    if (*p == o) {
      *p = o->nextInIdBucket;
      break;
    }
  }
  o->nextInIdBucket = nullptr;
  for (SimObject** p = &g_named; *p; p = &(*p)->nextByName) {
    if (*p == o) {
      *p = o->nextByName;
      break;
    }
  }
  o->nextByName = nullptr;
  if (o == g_root) g_root = nullptr;
  // Members of a group that goes away are left without a group.
  if (o->memberCount)
    for (unsigned b = 0; b < kBuckets; ++b)
    for (SimObject* m = host_id_dictionary[b]; m; m = m->nextInIdBucket)
      if (m->group == o) m->group = nullptr;
}

// Detached under the lock, so that a field lookup running meanwhile never walks freed records;
// released outside it, through the engine's (hookable) operator delete.
void free_fields(SimObject* o) {
  FieldDictionary* d;
  {
    EngineLock hold;
    d = o->fields;
    o->fields = nullptr;
  }
  if (!d) return;
  for (FieldRecord* r = d->head; r;) {
    FieldRecord* next = r->next;
    engine_delete(r);
    r = next;
  }
  engine_delete(d);
}

}  // namespace

// Called by the registerObject entry, which has cleared the registered and deleted flags.
extern "C" int SimObject_registerObject(SimObject* o) {
  const ClassInfo* cls = class_of(o);
  if (!cls || cls->refused) return 0;
  o->cls = cls;
  {
    EngineLock hold;
    o->id = g_next_id++;
    link_object(o);
    if (o != g_root) o->group = g_root;
  }
  // Every registered object gets its field dictionary, from the engine's heap.
  auto* fields = static_cast<FieldDictionary*>(engine_new(sizeof(FieldDictionary)));
  if (fields) memset(fields, 0, sizeof *fields);
  o->fields = fields;
  if ((call_object_entry(entry_SimObject__onAdd, o) & 0xFF) == 0) {
    {
      EngineLock hold;
      unlink_object(o);
    }
    free_fields(o);
    return 0;
  }
  o->flags |= kRegistered;
  return 1;
}

extern "C" int SimObject_onAdd(SimObject* o) {
  slot(o, 1)(o);
  EngineLock hold;
  if (o->group) ++o->group->memberCount;
  return 1;
}

// Releases the object's field dictionary, so a plug-in that hooks onRemove and operator delete
// sees that release inside the onRemove call.
extern "C" void SimObject_onRemove(SimObject* o, SimObject* group) {
  slot(o, 2)(o);
  free_fields(o);
  EngineLock hold;
  if (group && group->memberCount) --group->memberCount;
}

namespace {

// Links child to parent, unless that would change a link made before, move a namespace that
// stands for a class, or close a loop (a loop would make every walk up the chain endless). A parent
// that lies above the child already needs no link: an object of a class with a superClass may name
// the class alone. Under the engine's lock; false with the refusal's console line in *refusal.
bool link_namespace(Namespace* child, Namespace* parent, std::vector<Namespace*>* linked, std::string* refusal) {
  for (Namespace* n = child->parent; n; n = n->parent)
    if (n == parent) return true;
  std::string why;
  if (child->classRep) {
    why = "it stands for a class";
  } else if (child->parent) {
    why = std::string("its parent is ") + child->parent->name;
  } else {
    for (Namespace* n = parent; n; n = n->parent)
      if (n == child) why = std::string(parent->name) + " lies below it";
  }
  if (!why.empty()) {
    *refusal = std::string("Cannot link namespace ") + child->name + " to " + parent->name + ": " + why;
    return false;
  }
  child->parent = parent;
  linked->push_back(child);
  return true;
}

// A script object's namespace chain: its name's namespace (unless the name stands for a class),
// then those of its class and superClass fields, then its engine class's. Null (after printing why)
// when a link is refused; links made before the refusal are taken back.
Namespace* script_object_namespace(const ClassInfo* cls, const char* name, const std::string& scriptClass,
                                   const std::string& superClass) {
  std::vector<Namespace*> chain;
  auto add = [&chain](Namespace* n) {
    if (chain.empty() || chain.back() != n) chain.push_back(n);
  };
  if (name) {
    Namespace* own = Namespace_find(name, nullptr);
    if (!own->classRep) add(own);
  }
  if (!scriptClass.empty()) add(Namespace_find(intern(scriptClass), nullptr));
  if (!superClass.empty()) add(Namespace_find(intern(superClass), nullptr));
  add(cls->ns);
  std::string refusal;
  {
    EngineLock hold;   // two threads may link alike
    if (scriptClass.empty() && superClass.empty()) {
      // A name alone keeps the parent its namespace has.
      if (chain.size() > 1 && !chain[0]->parent) chain[0]->parent = cls->ns;
      return chain[0];
    }
    std::vector<Namespace*> linked;
    for (size_t i = 0; i + 1 < chain.size() && refusal.empty(); ++i) {
      if (!link_namespace(chain[i], chain[i + 1], &linked, &refusal))
        for (Namespace* n : linked) n->parent = nullptr;
    }
    // Lookup caches hold the entries of a namespace's parents: the new links invalidate them.
    if (refusal.empty() && !linked.empty()) ++mCacheSequence;
  }
  // Printed outside the lock: the print entry is the engine's, and may be hooked.
  if (!refusal.empty()) {
    con_print(refusal);
    return nullptr;
  }
  return chain[0];
}

}  // namespace

// Kept out of line: in a stack it is the frame that allocates a script object's block.
__attribute__((noinline)) SimObject* ConsoleObject_create(const ClassInfo* cls) {
  auto* o = static_cast<SimObject*>(engine_new(cls->size));
  if (!o) return nullptr;
  memset(o, 0, cls->size);
  o->vtable = cls->vtable;
  o->cls = cls;
  o->ns = cls->ns;
  return o;
}

SimObject* create_object(const std::string& className, const std::string& name, bool* unknownClass,
                         bool keepRefused, const ObjectFields* init) {
  *unknownClass = false;
  const ClassInfo* cls = find_class(className);
  if (!cls) {
    *unknownClass = true;
    return nullptr;
  }
  const char* objectName = name.empty() ? nullptr : intern(name);
  // A script object's class and superClass fields place its namespace; other fields are data.
  bool scriptObject = cls == find_class("ScriptObject");
  std::string scriptClass, superClass;
  std::vector<std::pair<std::string, std::string>> data;
  if (init) {
    for (const auto& f : init->fields) {
      if (scriptObject && _stricmp(f.first.c_str(), "class") == 0) scriptClass = f.second;
      else if (scriptObject && _stricmp(f.first.c_str(), "superClass") == 0) superClass = f.second;
      else data.push_back(f);
    }
  }
  Namespace* ns = cls->ns;
  if (scriptObject && (objectName || !scriptClass.empty() || !superClass.empty())) {
    ns = script_object_namespace(cls, objectName, scriptClass, superClass);
    if (!ns) return nullptr;
  }
  SimObject* o = ConsoleObject_create(cls);
  if (!o) return nullptr;
  o->objectName = objectName;
  o->ns = ns;
  if ((call_object_entry(entry_SimObject__registerObject, o) & 0xFF) == 0) {
    if (keepRefused) return o;
    slot(o, 0)(o);
    engine_delete(o);
    return nullptr;
  }
  typedef void (__attribute__((thiscall)) * SetField)(SimObject*, const char*, const char*, const char*);
  for (const auto& f : data)
    reinterpret_cast<SetField>(entry_SimObject__setDataField)(o, intern(f.first), "", f.second.c_str());
  return o;
}

void delete_object(SimObject* o) {
  if (o->flags & kRegistered) {
    call_object_entry(entry_SimObject__onRemove, o);
    {
      EngineLock hold;
      unlink_object(o);
      o->flags = (o->flags & ~kRegistered) | kDeleted;
    }
  }
  slot(o, 0)(o);
  engine_delete(o);
}

namespace {
// onRemove (which releases the fields), then out of the id dictionary, the names and its group;
// the block stays.
void take_out(SimObject* o, bool staysRoot) {
  call_object_entry(entry_SimObject__onRemove, o);
  EngineLock hold;
  bool root = o == g_root;
  unlink_object(o);
  if (root && staysRoot) g_root = o;
  o->flags &= ~kRegistered;
}
}  // namespace

void remove_object(SimObject* o) {
  if (o->flags & kRegistered) take_out(o, false);
}

// Takes an object out of the simulation and registers it again under a new id, as an engine does
// when it reloads an object in place. The block stays where it is; a refused object is released.
SimObject* reregister_object(SimObject* o) {
  if (o->flags & kRegistered) take_out(o, true);
  if ((call_object_entry(entry_SimObject__registerObject, o) & 0xFF) == 0) {
    slot(o, 0)(o);
    engine_delete(o);
    return nullptr;
  }
  return o;
}

SimObject* find_object_by_id(unsigned id) {
  EngineLock hold;
  if (!host_id_dictionary) return nullptr;
  for (SimObject* o = host_id_dictionary[id & (kBuckets - 1)]; o; o = o->nextInIdBucket)
    if (o->id == id) return o;
  return nullptr;
}

// By name, or by id when the text is a number. Names compare ignoring case.
extern "C" SimObject* Sim_findObject_name(const char* name) {
  if (all_digits(name)) return find_object_by_id(static_cast<unsigned>(strtoul(name, nullptr, 10)));
  EngineLock hold;
  for (SimObject* o = g_named; o; o = o->nextByName)
    if (_stricmp(o->objectName, name) == 0) return o;
  return nullptr;
}

SimObject* resolve_object(const std::string& nameOrId) {
  if (nameOrId.empty()) return nullptr;
  return Sim_findObject_name(nameOrId.c_str());
}

namespace {
FieldRecord* find_field(SimObject* o, const char* field, const char* index) {
  if (!o->fields) return nullptr;
  for (FieldRecord* r = o->fields->head; r; r = r->next)
    if (_stricmp(r->name, field) == 0 && _stricmp(r->index, index) == 0) return r;
  return nullptr;
}
}  // namespace

extern "C" const char* SimObject_getDataField(SimObject* o, const char* field, const char* index) {
  if (!o || !field) return "";
  EngineLock hold;
  FieldRecord* r = find_field(o, field, index ? index : "");
  return r ? r->value : "";
}

extern "C" void SimObject_setDataField(SimObject* o, const char* field, const char* index, const char* value) {
  if (!o || !field) return;
  const char* idx = intern(index ? index : "");
  const char* val = intern_exact(value ? value : "");
  {
    EngineLock hold;
    if (!o->fields) return;
    if (FieldRecord* r = find_field(o, field, idx)) {
      r->value = val;
      return;
    }
  }
  auto* r = static_cast<FieldRecord*>(engine_new(sizeof(FieldRecord)));
  if (!r) return;
  r->name = intern(field);
  r->index = idx;
  r->value = val;
  EngineLock hold;
  r->next = o->fields->head;
  o->fields->head = r;
  ++o->fields->count;
}

// Start-up objects, made before any plug-in loads. Returns the root group.
extern "C" SimObject* host_create_startup_objects() {
  bool unknown;
  classes_init_namespaces();
  g_root = nullptr;
  SimObject* root = nullptr;
  {
    // The root group is registered first and has no group of its own.
    const ClassInfo* cls = find_class("SimGroup");
    root = static_cast<SimObject*>(engine_new(cls->size));
    memset(root, 0, cls->size);
    root->vtable = cls->vtable;
    root->cls = cls;
    root->objectName = intern("RootGroup");
    root->ns = cls->ns;
    g_root = root;
    call_object_entry(entry_SimObject__registerObject, root);
  }
  create_object("SimGroup", "DataBlockGroup", &unknown);
  create_object("ScriptObject", "HostSettings", &unknown);
  return root;
}
