#pragma once
// The running thread's own block (TEB), read and written in place: the detours keep two
// per-thread words there on every event, and a call per word would cost more than the word.
#include <windows.h>
#include <winternl.h>

inline TEB* current_teb() {
  TEB* teb;
  __asm__("movl %%fs:0x18, %0" : "=r"(teb));   // the TEB's own address, at fs:0x18
  return teb;
}

// The thread's last-error value, the word GetLastError reads and SetLastError writes: on 32-bit
// Windows (and Wine) it sits at TEB+0x34. winternl.h leaves that field unnamed.
inline DWORD teb_last_error() {
  DWORD value;
  __asm__ volatile("movl %%fs:0x34, %0" : "=r"(value));
  return value;
}
inline void set_teb_last_error(DWORD value) { __asm__ volatile("movl %0, %%fs:0x34" : : "r"(value) : "memory"); }

// The running thread's id (the TEB's ClientId.UniqueThread, at TEB+0x24), as GetCurrentThreadId
// returns it: a multiple of four.
inline DWORD teb_thread_id() {
  DWORD value;
  __asm__("movl %%fs:0x24, %0" : "=r"(value));
  return value;
}
