// The five detours. Each calls its host function exactly once, through the trampoline, and
// returns its result unchanged. Around that call it keeps the registry, prints debug lines and
// journals the event as a fixed record (its text is made only when the journal is read). Nothing
// of the plug-in may reach the host: every failure of our own work (the plug-in's heap running
// out) is caught here and only costs the event's registry update or its record, which the
// journal counts as dropped. The thread's last-error value is saved and restored around our
// work, so the host reads what its own function left there.
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "hostbind/host_access.h"
#include "hostbind/rtti.h"
#include "tracer/attribution/allocation_stacks.h"
#include "tracer/attribution/script_identity.h"
#include "tracer/hooks/hooks.h"
#include "tracer/journal/journal_clock.h"
#include "tracer/base/name_text.h"
#include "tracer/state/tracer_state.h"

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

JournalRecord event_record(JournalKind kind, const void* address, std::uintptr_t value = 0) {
  return JournalRecord{kind, 0, 0, 0, hex(address), value, journal_clock()};
}

// Stores the event's record while tracing is on, beside other threads' appends: the registry
// shard's lock is already released, so the two never nest.
void journal(const JournalRecord& record) {
  if (tracer.tracing()) tracer.append(record);
}

// The same for an event whose record only the journal needs: made (and the clock read) only
// while tracing is on.
void journal(JournalKind kind, const void* address, std::uintptr_t value = 0) {
  if (tracer.tracing()) tracer.append(event_record(kind, address, value));
}

// The host's last-error value, kept in the thread's block itself (tracer/state/thread_block.h).
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved_(teb_last_error()) {}
  ~LastErrorKeeper() { set_teb_last_error(saved_); }
 private:
  DWORD saved_;
};

void on_new(unsigned int* block, unsigned int size, const void* site, const void* frame) {
  JournalRecord line = event_record(JournalKind::Alloc, block, size);
  if (block) {
    // The stack is walked and stored outside the shard's lock (the stack table has its own).
    std::uint32_t stack = allocation_stack(frame);
    auto shard = tracer.shard_of(block);
    if (!shard) return;
    // An address the registry still holds is a new allocation there all the same: the block
    // starts fresh with this call's length, site and generation (object fields forgotten).
    shard->renew(block, size, site, tracer.generation(), line.time, stack);
  }
  journal(line);
  if (read_switch(Zelvin_debug_memory)) debug_line("Alloc: %08x, %d bytes\n", hex(block), size);
}

void on_delete(unsigned int* block) {
  if (read_switch(Zelvin_debug_memory)) debug_line("--Dealloc: %08x\n", hex(block));
  {
    auto shard = tracer.shard_of(block);
    if (!shard) return;
    shard->remove(block);
  }
  journal(JournalKind::Dealloc, block);
}

// A class name in a debug line, by the rule of names; "(null)" where the type query found none,
// as the C runtime has always printed it.
std::string debug_class_text(const char* class_name) {
  return class_name ? class_text(class_name) : std::string("(null)");
}

void on_add(unsigned int* object) {
  bool debug = read_switch(Zelvin_debug_objects) != 0;
  bool trace = tracer.tracing();
  // The registry record and the journal record keep the pointer (static text, never copied).
  // Looked up outside the lock when a line needs it; for a tracked block alone, under it (a few
  // reads of the host's type records), so an object nothing asks about is never walked.
  const char* class_name = debug || trace ? RTTI_className(object) : nullptr;
  {
    auto shard = tracer.shard_of(object);
    if (!shard) return;
    if (BlockRecord* record = shard->find(object)) {
      record->added = true;
      record->apply(BlockEvent::added);
      if (ObjectRecord* o = shard->emplace_object(object))
        o->class_name = class_name ? class_name : RTTI_className(object);
    }
  }
  if (trace) journal(JournalKind::OnAdd, object, reinterpret_cast<std::uintptr_t>(class_name));
  if (debug) debug_line(":::CONSTRUCTED %s\n", debug_class_text(class_name).c_str());
}

void on_register(unsigned int* object, unsigned int result) {
  bool succeeded = (result & 0xFF) != 0;
  bool seen = false;
  // Once registered the object's namespace chain is complete, and its names are interned by the
  // host, so they outlive the object. Read outside the lock: every word is checked readable
  // with the system first.
  ScriptIdentity identity;
  if (succeeded) read_script_identity(object, identity);
  {
    auto shard = tracer.shard_of(object);
    if (!shard) return;
    if (BlockRecord* record = shard->find(object)) {
      if (succeeded) {
        record->registered = true;
        record->removed = false;   // back in the simulation (the host re-registers in place)
      } else {
        record->register_failed = true;
      }
      record->apply(succeeded ? BlockEvent::registered : BlockEvent::register_failed);
      if (ObjectRecord* o = shard->emplace_object(object)) {
        o->object_id = host_word(host_address(object), kObjectId);   // as the host left it
        if (succeeded) {
          o->script_name = identity.script_name;
          o->script_class = identity.script_class;
        }
      }
      seen = true;
    }
  }
  if (tracer.tracing()) {
    JournalRecord line = event_record(JournalKind::Register, object);
    line.result = static_cast<std::uint8_t>(result & 0xFF);
    line.seen = seen ? 1 : 0;
    tracer.append(line);
  }
}

void on_remove(unsigned int* object) {
  bool debug = read_switch(Zelvin_debug_objects) != 0;
  if (debug) debug_line(":::DESTRUCTED %s\n", debug_class_text(RTTI_className(object)).c_str());
  {
    auto shard = tracer.shard_of(object);
    if (!shard) return;
    if (BlockRecord* record = shard->find(object)) {
      record->removed = true;
      record->apply(BlockEvent::removed);
    }
  }
  journal(JournalKind::OnRemove, object);
}

// Runs one event's work unless the process is exiting or this thread is already inside the
// tracer's own work (then the event is the plug-in's own and goes to the host untracked).
template <typename Work> void event(Work work) {
  if (tracer.exiting()) return;
  LastErrorKeeper keep;
  if (inside_tracer()) return;
  TracerWork inside;
  try { work(); } catch (...) {}
}

}  // namespace

void* __fastcall op__newHook(unsigned int size, void* edx) {
  // The hook is entered by a jump from the target's first byte, so this frame's return address
  // is the host's call site.
  // Its frame pointer (taking it makes the compiler keep one here) starts the walk of the host's
  // frames: the first return address found is the site.
  const void* site = __builtin_return_address(0);
  const void* frame = __builtin_frame_address(0);
  void* block = op__newOriginal(size, edx);
  event([&] { on_new(static_cast<unsigned int*>(block), size, site, frame); });
  return block;
}

unsigned int __fastcall op__deleteHook(unsigned int* block, void* edx) {
  event([&] { on_delete(block); });
  return op__deleteOriginal(block, edx);
}

unsigned int __fastcall SimObject__onAddHook(unsigned int* object, void* edx) {
  unsigned int result = SimObject__onAddOriginal(object, edx);
  event([&] { on_add(object); });
  return result;
}

unsigned int __fastcall SimObject__registerObjectHook(unsigned int* object, void* edx) {
  unsigned int result = SimObject__registerObjectOriginal(object, edx);
  event([&] { on_register(object, result); });
  return result;
}

unsigned int __fastcall SimObject__onRemoveHook(unsigned int* object, void* edx) {
  event([&] { on_remove(object); });
  return SimObject__onRemoveOriginal(object, edx);
}
