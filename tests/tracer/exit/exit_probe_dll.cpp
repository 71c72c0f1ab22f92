// A module with Zelvin's detach but no attach work: its detach runs the plug-in's deinit, and it
// exports a way to leave a thread inside the tracer's lock, with journal lines and records in place,
// or inside a save that has written its temporary and not committed it.
#include <windows.h>

#include <string>

#include "plugin/init.h"
#include "tracer/output/files/save_file.h"
#include "tracer/state/tracer_state.h"

namespace {

HANDLE g_holding = nullptr;
HANDLE g_journal_held = nullptr;

DWORD WINAPI hold_journal(LPVOID) {
  auto journal = tracer.journal();
  tracer.set_tracing(journal, true);
  journal->append(JournalRecord{JournalKind::Alloc, 0, 0, 0, 0x1000, 16, 0});
  SetEvent(g_journal_held);
  Sleep(INFINITE);   // killed here by process exit, the lock still held
  return 0;
}

DWORD WINAPI hold_lock(LPVOID) {
  auto* block = reinterpret_cast<unsigned int*>(0x1000);
  auto shard = tracer.shard_of(block);
  shard->renew(block, 16, nullptr, 0);
  // A second lock held as well, so that both the registry and the journal are left half-changed.
  HANDLE journal_holder = CreateThread(nullptr, 0, hold_journal, nullptr, 0, nullptr);
  WaitForSingleObject(g_journal_held, INFINITE);
  CloseHandle(journal_holder);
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

}  // namespace

// Returns once the saving thread has written; the test's time limit on this process bounds the wait.
extern "C" __declspec(dllexport) void exit_probe_save_unfinished(const char* path) {
  g_holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(CreateThread(nullptr, 0, save_unfinished, const_cast<char*>(path), 0, nullptr));
  WaitForSingleObject(g_holding, INFINITE);
}

extern "C" __declspec(dllexport) void exit_probe_hold_lock() {
  g_holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  g_journal_held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(CreateThread(nullptr, 0, hold_lock, nullptr, 0, nullptr));
  WaitForSingleObject(g_holding, INFINITE);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) deinit(reserved != nullptr);
  return TRUE;
}
