// The dictionary of global script variables. A variable is either held by the dictionary as text or
// bound to native storage, which is read and written in place by its type code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/engine/engine.h"

extern "C" {
Dictionary gEvalState_globalVars;
extern const char host_version_name[] = "$Host::version";
const char* host_version_text = "1.0";
}

namespace {

enum VarType { kText = 10, kInt = 4, kFloat = 8, kBool = 6, kIntVector = 5, kFloatVector = 9 };

template <typename T> struct VectorView {
  unsigned elementCount;
  unsigned arraySize;
  T* array;
};

struct Variable {
  int type = 0;            // 0: held here as text
  void* storage = nullptr;
  std::string text;
};

typedef std::map<std::string, Variable> Table;

std::string key_of(const std::string& name) {
  std::string k = (!name.empty() && name[0] == '$') ? name.substr(1) : name;
  for (char& c : k) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return k;
}

Table& table() {
  if (!gEvalState_globalVars.table) gEvalState_globalVars.table = new Table;
  return *static_cast<Table*>(gEvalState_globalVars.table);
}

std::string fmt_float(double v) {
  char b[64];
  snprintf(b, sizeof b, "%g", v);
  return b;
}

bool text_is_true(const char* v) { return _stricmp(v, "true") == 0 || atof(v) != 0.0; }

template <typename T> std::string read_vector(void* storage, bool isFloat) {
  auto* v = static_cast<VectorView<T>*>(storage);
  std::string out;
  for (unsigned i = 0; i < v->elementCount && v->array; ++i) {
    if (i) out += ' ';
    out += isFloat ? fmt_float(static_cast<double>(v->array[i])) : std::to_string(static_cast<long long>(v->array[i]));
  }
  return out;
}

// Elements are written in place; the array's storage belongs to whoever bound it, so only as many
// elements as it has room for are stored.
template <typename T> void write_vector(void* storage, const std::string& text, bool isFloat) {
  auto* v = static_cast<VectorView<T>*>(storage);
  const char* p = text.c_str();
  unsigned n = 0;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (!*p) break;
    char* end = nullptr;
    double d = isFloat ? strtod(p, &end) : static_cast<double>(strtol(p, &end, 10));
    if (end == p) break;
    if (n < v->arraySize && v->array) v->array[n++] = static_cast<T>(d);
    p = end;
  }
  v->elementCount = n;
}

std::string read_var(const Variable& var) {
  switch (var.type) {
    case kText: {
      const char* t = *static_cast<const char**>(var.storage);
      return t ? t : "";
    }
    case kInt: return std::to_string(*static_cast<int*>(var.storage));
    case kFloat: return fmt_float(*static_cast<float*>(var.storage));
    case kBool: return *static_cast<bool*>(var.storage) ? "1" : "0";
    case kIntVector: return read_vector<int>(var.storage, false);
    case kFloatVector: return read_vector<float>(var.storage, true);
    default: return var.text;
  }
}

void write_var(Variable& var, const std::string& value) {
  switch (var.type) {
    case kText: *static_cast<const char**>(var.storage) = intern_exact(value); break;
    case kInt: *static_cast<int*>(var.storage) = atoi(value.c_str()); break;
    case kFloat: *static_cast<float*>(var.storage) = static_cast<float>(atof(value.c_str())); break;
    case kBool: *static_cast<bool*>(var.storage) = text_is_true(value.c_str()); break;
    case kIntVector: write_vector<int>(var.storage, value, false); break;
    case kFloatVector: write_vector<float>(var.storage, value, true); break;
    default: var.text = value; break;
  }
}

}  // namespace

extern "C" void Dictionary_init(Dictionary* d) {
  EngineLock hold;
  if (!d->table) d->table = new Table;
}

// The name may carry its leading "$"; names compare ignoring case. An unknown type code is kept
// as a text variable of the dictionary's own.
extern "C" void Dictionary_addVariable(Dictionary* d, const char* name, int type, void* storage) {
  if (!name) return;
  EngineLock hold;
  if (!d->table) d->table = new Table;
  Variable& var = (*static_cast<Table*>(d->table))[key_of(name)];
  bool known = type == kText || type == kInt || type == kFloat || type == kBool || type == kIntVector ||
               type == kFloatVector;
  if (known && storage) {
    var.type = type;
    var.storage = storage;
  }
}

bool var_get(const std::string& name, std::string* value) {
  EngineLock hold;
  auto it = table().find(key_of(name));
  if (it == table().end()) return false;
  *value = read_var(it->second);
  return true;
}

void var_set(const std::string& name, const std::string& value) {
  EngineLock hold;
  write_var(table()[key_of(name)], value);
}

extern "C" const char* Con_getVariable(const char* name) {
  std::string value;
  var_get(name, &value);
  return arg_buffer_copy(value);
}
