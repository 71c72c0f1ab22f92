// A module with Zelvin's detach but no attach work: its detach runs the plug-in's deinit, and it
// exports a way to leave a thread inside the tracer's lock, with journal lines and records in place.
#include <windows.h>

#include "plugin/init.h"
#include "tracer/journal.h"
#include "tracer/lock.h"
#include "tracer/registry.h"

namespace {

HANDLE g_holding = nullptr;

DWORD WINAPI hold_lock(LPVOID) {
  TracerGuard guard;
  journaling_active = true;
  journal_event("0x00001000\tALLOC\tlength=16");
  bool created;
  mem_map.emplace(reinterpret_cast<unsigned int*>(0x1000), 16, created);
  SetEvent(g_holding);
  Sleep(INFINITE);   // killed here by process exit, the lock still held
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) void exit_probe_hold_lock() {
  g_holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(CreateThread(nullptr, 0, hold_lock, nullptr, 0, nullptr));
  WaitForSingleObject(g_holding, INFINITE);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) deinit(reserved != nullptr);
  return TRUE;
}
