// A DLL for the stand-in host: on load it makes every later GetModuleHandleExA that asks for a pin
// fail with ERROR_ACCESS_DENIED, so that a test can watch an attach whose module cannot be pinned.
// The function's entry is overwritten with a jump here; calls without the pin flag are answered by
// GetModuleHandleExW, which the narrow function only forwards to.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

BOOL WINAPI refusing_pins(DWORD flags, LPCSTR name, HMODULE* module) {
  if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) {
    if (module) *module = nullptr;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!name || (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS))
    return GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(name), module);
  std::wstring wide(name, name + std::strlen(name));   // module names are ASCII here
  return GetModuleHandleExW(flags, wide.c_str(), module);
}

bool redirect(void* from, void* to) {
  unsigned char jump[5] = {0xE9};
  std::int32_t displacement = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(to) -
                                                        (reinterpret_cast<std::intptr_t>(from) + 5));
  std::memcpy(jump + 1, &displacement, sizeof displacement);
  DWORD old;
  if (!VirtualProtect(from, sizeof jump, PAGE_EXECUTE_READWRITE, &old)) return false;
  std::memcpy(from, jump, sizeof jump);
  VirtualProtect(from, sizeof jump, old, &old);
  return FlushInstructionCache(GetCurrentProcess(), from, sizeof jump) != 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  // Resolved through kernel32's forwarder, as the plug-in's import is.
  void* target = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetModuleHandleExA"));
  HMODULE pinned_self;
  // This DLL must outlive the jump into it.
  return target &&
         GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&refusing_pins), &pinned_self) &&
         redirect(target, reinterpret_cast<void*>(&refusing_pins));
}
