// Plug-ins: DLLs loaded into the engine's process.
#include <windows.h>

#include <map>

#include "host/engine/engine.h"

namespace {
std::map<std::string, HMODULE>& loaded() {
  static std::map<std::string, HMODULE> m;
  return m;
}
}  // namespace

bool plugin_load(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    con_print("Plugin failed to load: " + path);
    return false;
  }
  loaded()[path] = module;
  return true;
}

// Only a module that this engine loaded under this path can be unloaded.
bool plugin_unload(const std::string& path) {
  auto it = loaded().find(path);
  if (it == loaded().end()) return false;
  BOOL ok = FreeLibrary(it->second);
  loaded().erase(it);
  return ok != 0;
}
