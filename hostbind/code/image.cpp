#include "hostbind/code/image.h"

#include <windows.h>
#include <psapi.h>

char* ImageBase = nullptr;
unsigned int ImageSize = 0;

void tsh_RecordImage() {
  HMODULE module = GetModuleHandleA(nullptr);
  if (!module) return;
  MODULEINFO info;
  if (!GetModuleInformation(GetCurrentProcess(), module, &info, sizeof(MODULEINFO))) return;
  ImageBase = static_cast<char*>(info.lpBaseOfDll);
  ImageSize = info.SizeOfImage;
}
