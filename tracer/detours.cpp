// The five detours. Each calls its host function exactly once, through the trampoline, and
// returns its result unchanged. Around that call it keeps the registry, prints debug lines and
// journals the event. Nothing of the plug-in may reach the host: every failure of our own work
// (a formatting error, the plug-in's heap running out) is caught here and only costs the
// event's line or registry update. The thread's last-error value is saved and restored around
// our work, so the host reads what its own function left there.
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "hostbind/host_access.h"
#include "hostbind/rtti.h"
#include "tracer/hooks.h"
#include "tracer/journal.h"
#include "tracer/lock.h"
#include "tracer/registry.h"
#include "tracer/string_format.h"

namespace {

unsigned hex(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

// Debug lines go to standard output, flushed at once: under Wine a piped stdout is fully
// buffered, and the lines must survive a crash of the host.
void debug_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// Formats the event's journal line when `trace` (the tracing switch as the detour read it) is
// on. False means no line: tracing is off, or the line could not be made (it is then dropped;
// the event's registry work still runs).
template <typename... Args>
bool make_line(bool trace, std::string& line, const char* format, Args... args) {
  if (!trace) return false;
  try {
    line = string_format(format, args...);
    return true;
  } catch (...) {
    return false;
  }
}

// Hands a finished line to the journal; the caller holds the lock.
void journal_locked(bool have_line, std::string& line) {
  if (!have_line) return;
  try {
    journal_event(std::move(line));
  } catch (...) {
  }
}

class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(GetLastError()) {}
  ~LastErrorKeeper() { SetLastError(saved_); }
 private:
  DWORD saved_;
};

void on_new(unsigned int* block, unsigned int size, const void* site) {
  std::string line;
  bool have_line = make_line(read_switch(journaling_active), line, "0x%p\tALLOC\tlength=%d", block, size);
  {
    TracerGuard guard;
    if (!tracer_live) return;
    if (block) {
      bool created;
      // An address the registry still holds is a new allocation there all the same: the record
      // takes this call's length, site and generation.
      if (alloc_struct* record = mem_map.emplace(block, size, created)) {
        record->length = size;
        record->site = site;
        record->generation = mem_map.generation();
      }
    }
    journal_locked(have_line, line);
  }
  if (read_switch(Zelvin_debug_memory)) debug_line("Alloc: %08x, %d bytes\n", hex(block), size);
}

void on_delete(unsigned int* block) {
  if (read_switch(Zelvin_debug_memory)) debug_line("--Dealloc: %08x\n", hex(block));
  std::string line;
  bool have_line = make_line(read_switch(journaling_active), line, "0x%p\tDEALLOC", block);
  TracerGuard guard;
  if (!tracer_live) return;
  mem_map.remove(block);
  journal_locked(have_line, line);
}

void on_add(unsigned int* object) {
  bool debug = read_switch(Zelvin_debug_objects) != 0;
  bool trace = read_switch(journaling_active);
  const char* class_name = RTTI_className(object);   // kept on the record, so read every time
  std::string line;
  bool have_line = make_line(trace, line, "0x%p\tSimObject::onAdd\t%s", object, class_name);
  {
    TracerGuard guard;
    if (!tracer_live) return;
    if (alloc_struct* record = mem_map.find(object)) {
      record->added = true;
      record->class_name = class_name;
    }
    journal_locked(have_line, line);
  }
  if (debug) debug_line(":::CONSTRUCTED %s\n", class_name);
}

void on_register(unsigned int* object, unsigned int result) {
  bool succeeded = (result & 0xFF) != 0;
  bool seen = false;
  TracerGuard guard;
  if (!tracer_live) return;
  if (alloc_struct* record = mem_map.find(object)) {
    if (succeeded) record->registered = true;
    else record->register_failed = true;
    record->object_id = host_word(host_address(object), kObjectId);   // as the host left it
    seen = true;
  }
  if (!read_switch(journaling_active)) return;
  // `seen` is only known under the lock, so this line is formatted here.
  std::string line;
  bool have_line = make_line(true, line, "0x%p\tSimObject::registerObject\tresult=%d\tseen=%d", object,
                             result & 0xFF, seen ? 1 : 0);
  journal_locked(have_line, line);
}

void on_remove(unsigned int* object) {
  bool debug = read_switch(Zelvin_debug_objects) != 0;
  if (debug) debug_line(":::DESTRUCTED %s\n", RTTI_className(object));
  std::string line;
  bool have_line = make_line(read_switch(journaling_active), line, "0x%p\tSimObject::onRemove", object);
  TracerGuard guard;
  if (!tracer_live) return;
  if (alloc_struct* record = mem_map.find(object)) record->removed = true;
  journal_locked(have_line, line);
}

}  // namespace

void* __fastcall op__newHook(unsigned int size, void* edx) {
  // The hook is entered by a jump from the target's first byte, so this frame's return address
  // is the host's call site.
  const void* site = __builtin_return_address(0);
  void* block = op__newOriginal(size, edx);
  if (read_switch(tracer_exiting)) return block;
  LastErrorKeeper keep;
  try { on_new(static_cast<unsigned int*>(block), size, site); } catch (...) {}
  return block;
}

unsigned int __fastcall op__deleteHook(unsigned int* block, void* edx) {
  if (!read_switch(tracer_exiting)) {
    LastErrorKeeper keep;
    try { on_delete(block); } catch (...) {}
  }
  return op__deleteOriginal(block, edx);
}

unsigned int __fastcall SimObject__onAddHook(unsigned int* object, void* edx) {
  unsigned int result = SimObject__onAddOriginal(object, edx);
  if (read_switch(tracer_exiting)) return result;
  LastErrorKeeper keep;
  try { on_add(object); } catch (...) {}
  return result;
}

unsigned int __fastcall SimObject__registerObjectHook(unsigned int* object, void* edx) {
  unsigned int result = SimObject__registerObjectOriginal(object, edx);
  if (read_switch(tracer_exiting)) return result;
  LastErrorKeeper keep;
  try { on_register(object, result); } catch (...) {}
  return result;
}

unsigned int __fastcall SimObject__onRemoveHook(unsigned int* object, void* edx) {
  if (!read_switch(tracer_exiting)) {
    LastErrorKeeper keep;
    try { on_remove(object); } catch (...) {}
  }
  return SimObject__onRemoveOriginal(object, edx);
}
