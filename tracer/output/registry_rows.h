#pragma once
// What the registry's report and save make of a record.
#include <string>
#include <vector>

#include "tracer/attribution/block_state.h"
#include "tracer/registry/registry.h"

class SiteNames;

// The block state (tracer/attribution/block_state.h) that the record's flags stand for.
BlockState state_of(const alloc_struct& record);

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
