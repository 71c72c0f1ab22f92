// A DLL for the stand-in host: on load it makes the page of the --decoy copy of SimObject::onRemove
// executable, so that an attach after it can hook that copy. With it a test makes a refusal at the
// hook stage that does not recur on the next attach.
#include <windows.h>
#include <psapi.h>

#include <cstring>

namespace {

const unsigned char kOnRemoveSignature[] = {0x83, 0x61, 0x18, 0xF7, 0x8B, 0x51, 0x2C};

// The lowest copy of the signature in the host's image: the decoy, which lies below the entry.
const unsigned char* lowest_copy() {
  MODULEINFO info;
  if (!GetModuleInformation(GetCurrentProcess(), GetModuleHandleA(nullptr), &info, sizeof info)) return nullptr;
  const unsigned char* image = static_cast<const unsigned char*>(info.lpBaseOfDll);
  for (DWORD at = 0; at + sizeof kOnRemoveSignature <= info.SizeOfImage; ++at)
    if (std::memcmp(image + at, kOnRemoveSignature, sizeof kOnRemoveSignature) == 0) return image + at;
  return nullptr;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  const unsigned char* decoy = lowest_copy();
  DWORD old;
  return decoy && VirtualProtect(const_cast<unsigned char*>(decoy), 1, PAGE_EXECUTE_READ, &old);
}
