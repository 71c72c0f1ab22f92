// A module of its own with the guarded reads in it, for a test that unloads it: its handler must
// go with it.
#include "hostbind/memory/host_access.h"

extern "C" __declspec(dllexport) int guard_dll_read(host_addr address) {
  char byte;
  return host_read(address, &byte, 1);
}
