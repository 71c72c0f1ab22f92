#pragma once
// What the registry's report and save make of a record.
#include <string>
#include <vector>

#include "tracer/attribution/identity/block_state.h"
#include "tracer/base/name_text.h"
#include "tracer/registry/registry.h"
#include "rules/registry_columns.h"   // the file's version and column row, generated

class SiteNames;

// The block's state, as the rule of tracer/attribution/identity/block_state.h left it.
BlockState state_of(const alloc_struct& record);

// Copies of the live records of generation `since` and later (0: every record), in address
// order, each shard's under its lock; `generation` gets the generation current at the copy.
// False (and nothing copied) when the tracer is gone or the copy does not fit in the plug-in's
// heap.
bool copy_records(unsigned since, std::vector<alloc_struct>& records, unsigned& generation);

// The registry file of kRegistryFileVersion (docs/formats.md; its column row, kRegistryFileHeader,
// comes from rules/registry_columns.tsv): one row per record, each ending in "\n" (the session
// header line and the column row come before them, from the command). Version 3 has version 2's
// columns; its script_name is the object's name alone and its script_class the script class
// (version 2 held the first namespace and the engine class's there). Version 4 adds the latest
// scan's reach and held_by (tracer/scan/reach_scan.h).
std::string registry_file_row(const alloc_struct& record, SiteNames& sites);
