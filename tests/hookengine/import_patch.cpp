/*
 * Makes calls from this program to one imported function go elsewhere while an ImportPatch lives.
 * The constructor walks the executable's import descriptors, then the names of the matching
 * module, and keeps the slot and its old value for the destructor to write back. Without a match
 * the test fails but goes on, with slot_ null and nothing to restore.
 */
#include "tests/hookengine/import_patch.h"

#include <gtest/gtest.h>

namespace {

void store(void** slot, void* value) {
  DWORD old;
  VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof *slot, old, &old);
}

}  // namespace

ImportPatch::ImportPatch(const char* module, const char* function, void* replacement) {
  auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; d++) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), module) != 0) continue;
    // Runs parallel to slots. The names must come from here, as the loader overwrites the
    // FirstThunk entries with addresses.
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<void**>(base + d->FirstThunk);
    for (int i = 0; names[i].u1.AddressOfData; i++) {
      if (IMAGE_SNAP_BY_ORDINAL(names[i].u1.Ordinal)) continue;
      auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(name->Name), function) != 0) continue;
      slot_ = &slots[i];
      original_ = *slot_;
      store(slot_, replacement);
      return;
    }
  }
  ADD_FAILURE() << module << "!" << function << " is not imported by this program";
}

ImportPatch::~ImportPatch() {
  if (slot_) store(slot_, original_);
}
