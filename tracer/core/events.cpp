#include "tracer/core/events.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "hostbind/memory/host_access.h"
#include "hostbind/engine/rtti.h"
#include "tracer/attribution/frames/allocation_stacks.h"
#include "tracer/attribution/identity/script_identity.h"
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

// The one way an event reaches the journal: its record, stored while tracing is on, beside other
// threads' appends (the registry shard's lock is already released, so the two never nest).
// `time` is when the event happened.
void journal_at(std::uint32_t time, JournalKind kind, const void* address, std::uintptr_t value = 0,
                std::uint8_t result = 0, std::uint8_t seen = 0) {
  if (tracer.tracing()) tracer.append(JournalRecord{kind, result, seen, 0, hex(address), value, time});
}

// The same for an event whose time only the journal needs: the clock is read only while tracing.
void journal(JournalKind kind, const void* address, std::uintptr_t value = 0, std::uint8_t result = 0,
             std::uint8_t seen = 0) {
  if (tracer.tracing()) journal_at(journal_clock(), kind, address, value, result, seen);
}

// A class name in a debug line, by the rule of names; "(null)" where the type query found none,
// as the C runtime has always printed it.
std::string debug_class_text(const char* class_name) {
  return class_name ? class_text(class_name) : std::string("(null)");
}

}  // namespace

void on_alloc(unsigned int* block, unsigned int size, const void* site, const void* frame) {
  std::uint32_t time = journal_clock();
  // Journaled before the registry's update, not after: the update ends with the shard's unlock
  // waiting for its stores to missed lines, and an append there held back the host's next loads
  // until both were done (at 1,000,000 live blocks a pair cost a third more with tracing on).
  journal_at(time, JournalKind::Alloc, block, size);
  if (block) {
    // The stack is walked and stored outside the shard's lock (the stack table has its own).
    std::uint32_t stack = allocation_stack(frame);
    auto shard = tracer.shard_of(block);
    if (!shard) return;
    // An address the registry still holds is a new allocation there all the same: the block
    // starts fresh with this call's length, site and generation (object fields forgotten).
    shard->renew(block, size, site, tracer.generation(), time, stack);
  }
  if (read_switch(Zelvin_debug_memory)) debug_line("Alloc: %08x, %d bytes\n", hex(block), size);
}

void on_release(unsigned int* block) {
  if (read_switch(Zelvin_debug_memory)) debug_line("--Dealloc: %08x\n", hex(block));
  {
    auto shard = tracer.shard_of(block);
    if (!shard) return;
    shard->remove(block);
  }
  journal(JournalKind::Dealloc, block);
}

void on_add(unsigned int* object) {
  bool debug = read_switch(Zelvin_debug_objects) != 0;
  // The registry record and the journal record keep the pointer (static text, never copied).
  // Looked up outside the lock when a line needs it; for a tracked block alone, under it (a few
  // reads of the host's type records), so an object nothing asks about is never walked.
  bool trace = tracer.tracing();
  const char* class_name = debug || trace ? RTTI_className(object) : nullptr;
  {
    auto shard = tracer.shard_of(object);
    if (!shard) return;
    if (BlockRecord* record = shard->find(object)) {
      record->on_added();
      if (ObjectRecord* o = shard->emplace_object(object))
        o->class_name = class_name ? class_name : RTTI_className(object);
    }
  }
  // Journaled by the switch as read for the lookup, so a line never lacks the name it had room for.
  if (trace) journal(JournalKind::OnAdd, object, reinterpret_cast<std::uintptr_t>(class_name));
  if (debug) debug_line(":::CONSTRUCTED %s\n", debug_class_text(class_name).c_str());
}

void on_register(unsigned int* object, unsigned int result) {
  bool succeeded = (result & 0xFF) != 0;
  bool seen = false;
  // Once registered the object's namespace chain is complete, and its names are interned by the
  // host, so they outlive the object. Read outside the lock, every word through a guarded read.
  ScriptIdentity identity;
  if (succeeded) read_script_identity(object, identity);
  {
    auto shard = tracer.shard_of(object);
    if (!shard) return;
    if (BlockRecord* record = shard->find(object)) {
      record->on_registered(succeeded);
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
  journal(JournalKind::Register, object, 0, static_cast<std::uint8_t>(result & 0xFF), seen ? 1 : 0);
}

void on_remove(unsigned int* object) {
  if (read_switch(Zelvin_debug_objects))
    debug_line(":::DESTRUCTED %s\n", debug_class_text(RTTI_className(object)).c_str());
  {
    auto shard = tracer.shard_of(object);
    if (!shard) return;
    if (BlockRecord* record = shard->find(object)) record->on_removed();
  }
  journal(JournalKind::OnRemove, object);
}
