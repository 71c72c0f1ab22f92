#include "tracer/output/site_names.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {
std::string site_text(const void* site) {
  auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(site));
  char text[MAX_PATH + 32];
  HMODULE module = nullptr;
  char path[MAX_PATH];
  DWORD length = 0;
  if (site && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCSTR>(site), &module))
    length = GetModuleFileNameA(module, path, sizeof path);
  if (length == 0 || length >= sizeof path) {
    std::snprintf(text, sizeof text, "0x%08x", address);
    return text;
  }
  path[length] = '\0';
  char* base = path;
  for (char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  // The module's file name is anyone's choice: a blank would split a frame of a saved stack
  // (blanks separate them), a byte outside ASCII has no place in a saved file. Both read '?'.
  for (char* p = base; *p; ++p)
    if (static_cast<unsigned char>(*p) <= 0x20 || static_cast<unsigned char>(*p) >= 0x7F) *p = '?';
  std::snprintf(text, sizeof text, "%s+0x%x", base,
                address - static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(module)));
  return text;
}
}  // namespace

const std::string& SiteNames::name(const void* site) {
  auto it = names_.find(site);
  if (it == names_.end()) it = names_.emplace(site, site_text(site)).first;
  return it->second;
}
