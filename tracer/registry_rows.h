#pragma once
// What the registry's report and save make of a record.
#include <string>
#include <vector>

#include "tracer/registry/registry.h"

class SiteNames;

// What became of the object in a tracked block. When flags combine, the first that applies wins:
//   removed  onRemove ran, no registration succeeded since (an object registered again in place
//            is back in the simulation), and the block was never deleted, or it would have no
//            record;
//   refused  registration failed and never succeeded (the host kept the block);
//   object   onAdd ran or registration succeeded;
//   block    no object event.
enum class BlockState { removed, refused, object, block };
BlockState state_of(const alloc_struct& record);
const char* state_name(BlockState state);

// The class name as text: empty when onAdd never ran; bytes below 0x20, DEL and bytes above it
// read as '?', so a name can never break a tab-separated row or a console line, and the saved
// registry stays plain ASCII.
std::string class_text(const char* name);

// Copies of the live records under the tracer lock: every record, or those of the current
// generation only; `generation` gets the generation current at the copy. False (and nothing
// copied) when the tracer is gone or the copy does not fit in the plug-in's heap.
bool copy_records(bool current_generation_only, std::vector<alloc_struct>& records, unsigned& generation);

// The registry file: its header row and one row per record, each ending in "\n".
extern const char kRegistryFileHeader[];
std::string registry_file_row(const alloc_struct& record, SiteNames& sites);
