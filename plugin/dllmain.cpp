#include <windows.h>

#include "plugin/init.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return init() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      deinit(reserved != nullptr);
      return TRUE;
    default:
      return TRUE;
  }
}

// The module's one export: the loader's handle on the plug-in. It does nothing.
extern "C" __declspec(dllexport) void Zelvin(void) {}
