// The engine's string table: every name is interned once, so names compare by address.
// Case-insensitive insertion returns the first text stored that equals the text ignoring case.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "host/engine/engine.h"

extern "C" unsigned char host_string_table_ready;

namespace {

std::string lower(const char* text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Table {
  std::unordered_multimap<std::string, const char*> byLower;
};

Table& table() {
  static Table* t = new Table;   // never destroyed: plug-ins keep interned texts until exit
  return *t;
}

const char* store(const char* text) {
  size_t n = strlen(text);
  char* copy = static_cast<char*>(malloc(n + 1));
  memcpy(copy, text, n + 1);
  return copy;
}

}  // namespace

extern "C" void host_string_table_init() {
  EngineLock hold;
  table();
  host_string_table_ready = 1;
}

extern "C" const char* StringTable_insert(const char* text, int caseSensitive) {
  if (!text) return nullptr;
  EngineLock hold;
  std::string key = lower(text);
  auto range = table().byLower.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    if (!caseSensitive || strcmp(it->second, text) == 0) return it->second;
  }
  const char* copy = store(text);
  table().byLower.emplace(key, copy);
  return copy;
}

const char* intern(const std::string& text) { return StringTable_insert(text.c_str(), 0); }
const char* intern_exact(const std::string& text) { return StringTable_insert(text.c_str(), 1); }
