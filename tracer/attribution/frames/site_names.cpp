#include "tracer/attribution/frames/site_names.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "tracer/attribution/frames/detour_frames.h"
#include "tracer/base/name_text.h"

std::string SiteNames::text(const void* site) {
  auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(site));
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH];
  DWORD length = 0;
  if (site && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 static_cast<LPCWSTR>(site), &module))
    length = GetModuleFileNameW(module, path, MAX_PATH);
  char name[MAX_PATH * 3];
  int bytes = 0;
  if (length > 0 && length < MAX_PATH) {
    const wchar_t* base = path;
    for (DWORD i = 0; i < length; ++i)
      if (path[i] == L'\\' || path[i] == L'/') base = path + i + 1;
    // The loader's name is UTF-16: as UTF-8 it keeps every character, whatever the code page.
    int wide = static_cast<int>(path + length - base);
    if (wide) bytes = WideCharToMultiByte(CP_UTF8, 0, base, wide, name, sizeof name, nullptr, nullptr);
  }
  char text[32];
  if (bytes <= 0) {
    std::snprintf(text, sizeof text, "0x%08x", address);
    return text;
  }
  // The module's file name is anyone's choice: it follows the rule of names, and a blank or a `!`
  // in it, which would split a stack's frames or a frame's module from its export, is escaped too.
  std::string shown = name_text(name, static_cast<std::size_t>(bytes), NameIn::stack_frame);
  const unsigned offset = address - static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(module));
  auto exports = exports_.find(module);
  if (exports == exports_.end()) exports = exports_.emplace(module, ExportNames(module)).first;
  std::string export_name;
  unsigned delta = 0;
  if (exports->second.nearest(offset, &export_name, &delta)) {
    shown += '!';
    shown += export_name;
    if (delta == 0) return shown;
    std::snprintf(text, sizeof text, "+0x%x", delta);
  } else {
    std::snprintf(text, sizeof text, "+0x%x", offset);
  }
  return shown + text;
}

const std::string& SiteNames::name(const void* site) {
  auto it = names_.find(site);
  if (it == names_.end()) it = names_.emplace(site, text(shown_frame(site))).first;
  return it->second;
}
