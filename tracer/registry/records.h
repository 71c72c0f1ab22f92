#pragma once
// What the registry keeps about a tracked host block.
#include <cstdint>

#include "tracer/attribution/identity/block_state.h"
#include "tracer/attribution/identity/reach.h"

// Held in place in the block table, one per tracked block, beside its key (the start of the host
// block, never null; open_table.h keeps the keys apart): 20 bytes, at most 34.1 a block with the
// table's keys. The flag word is full; a further byte of state a block would go in an array of its
// own beside the table's key lines, a byte a slot: 1.4 bytes a block more at the table's lowest
// load after a growth step (0.71).
struct BlockRecord {
  unsigned int length;            // size the host passed to its operator new (latest allocation)
  const void* site;               // return address of the host's call to operator new
  unsigned int generation : 23;   // the registry's mark when the block was allocated
  unsigned int reach : 2;         // Reach (reach.h): what the latest scan found; a new allocation
                                  // starts unscanned
  unsigned int state : 2;         // BlockState, kept by block_life_after (block_state.h)
  unsigned int stands_registered : 1;   // the rule's one fact beside the state
  unsigned int added : 1;         // SimObject::onAdd ran for the object here
  unsigned int registered : 1;    // registerObject returned true at least once
  unsigned int register_failed : 1;   // registerObject returned false at least once
  unsigned int removed : 1;       // SimObject::onRemove ran, and no registration succeeded since
  std::uint32_t stack;            // id of the allocation's stack (allocation_stacks.h); 0: no stack
                                  // beyond the site
  std::uint32_t time;             // when the block was allocated (journal_clock)

  BlockLife life() const { return BlockLife{static_cast<BlockState>(state), stands_registered != 0}; }
  // Each object event sets its flag and moves the state, together.
  void on_added() {
    added = true;
    apply(BlockEvent::added);
  }
  void on_registered(bool succeeded) {
    if (succeeded) {
      registered = true;
      removed = false;   // back in the simulation (the host re-registers in place)
    } else {
      register_failed = true;
    }
    apply(succeeded ? BlockEvent::registered : BlockEvent::register_failed);
  }
  void on_removed() {
    removed = true;
    apply(BlockEvent::removed);
  }

 private:
  void apply(BlockEvent event) {
    BlockLife next = block_life_after(life(), event);
    state = static_cast<unsigned>(next.state);
    stands_registered = next.stands_registered;
  }
};
static_assert(sizeof(BlockRecord) == 20, "the block record stays packed");

// Fields only an object needs, in a table of their own keyed by the same address, so plain
// blocks pay nothing for them (an object pays at most (16 + 64/15) / 0.71 = 28.5 bytes there). A block has one exactly while one of `added`, `registered` or
// `register_failed` is set on its BlockRecord (or had one made for it, the heap permitting).
struct ObjectRecord {
  const char* class_name;    // decorated name onAdd found in the host's type records (lives in
                             // the host image, not copied); null until onAdd ran
  unsigned int object_id;    // id copied when SimObject::registerObject returned
  const char* script_name;   // the object's name and script class (script_identity.h); null until
  const char* script_class;  // recorded, or when it has none
};
static_assert(sizeof(ObjectRecord) == 16, "the object record stays packed");

// One tracked block as the report and the save see it: the two records joined. A copy, made
// under the registry's lock and read outside it.
struct alloc_struct {
  unsigned int* address;
  unsigned int length;
  const void* site;
  const char* class_name;
  unsigned int object_id;
  unsigned int generation : 23;
  unsigned int reach : 2;   // Reach
  unsigned int state : 2;   // BlockState
  unsigned int added : 1;
  unsigned int registered : 1;
  unsigned int register_failed : 1;
  unsigned int removed : 1;
  std::uint32_t stack;
  std::uint32_t time;
  const char* script_name;
  const char* script_class;
};
static_assert(sizeof(alloc_struct) == 40, "the copied record stays packed");
