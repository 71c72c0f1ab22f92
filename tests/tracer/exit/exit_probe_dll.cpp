// A module with Zelvin's detach but no attach work: its detach runs the plug-in's deinit, and it
// exports a way to leave a thread inside the tracer's lock, with journal lines and records in place.
#include <windows.h>

#include <string>

#include "plugin/init.h"
#include "tracer/journal.h"
#include "tracer/lock.h"
#include "tracer/registry.h"
#include "tracer/save_file.h"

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

DWORD WINAPI save_unfinished(LPVOID path) {
  SaveFile file(static_cast<const char*>(path));
  std::string rows(100000, 'r');   // past the save's buffer, so the temporary holds bytes
  file.write(rows.data(), rows.size());
  SetEvent(g_holding);
  Sleep(INFINITE);   // killed here by process exit, the save not committed
  return 0;
}

// Returns once the thread has signalled; the test's time limit on this process bounds the wait.
void start(LPTHREAD_START_ROUTINE routine, void* argument) {
  g_holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(CreateThread(nullptr, 0, routine, argument, 0, nullptr));
  WaitForSingleObject(g_holding, INFINITE);
}

}  // namespace

extern "C" __declspec(dllexport) void exit_probe_hold_lock() { start(hold_lock, nullptr); }

// A thread inside a save that has written to its temporary and will never commit.
extern "C" __declspec(dllexport) void exit_probe_save_unfinished(const char* path) {
  start(save_unfinished, const_cast<char*>(path));
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) deinit(reserved != nullptr);
  return TRUE;
}
