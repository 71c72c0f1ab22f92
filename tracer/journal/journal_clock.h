#pragma once
// The time stamped on journal records and registry records: milliseconds since the plug-in was
// loaded, as a 32-bit count (it wraps after 49 days). The system's tick count is a read of the
// page the kernel shares with every process, no call into the kernel, so the detours can take
// it on every event.
#include <windows.h>

#include <cstdint>

extern const DWORD journal_clock_origin;   // the tick count when the plug-in was loaded

inline std::uint32_t journal_clock() { return GetTickCount() - journal_clock_origin; }
