#pragma once
// Shared set-up for tests that link the tracer's library: a capturing stand-in for the host's
// print function and a reset of the tracer's process-global state.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hostbind/code/symbols.h"
#include "tracer/core/events.h"
#include "tracer/hooks/hooks.h"
#include "tracer/journal/journal.h"
#include "tracer/registry/registry.h"
#include "tracer/state/tracer_state.h"

#include "tests/support/print_capture.h"

class TracerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The journal's lines as text, read under its lock.
std::vector<std::string> journal_lines();
std::size_t journal_size();
std::string journal_front();
std::string journal_back();
// Journals a failed allocation of `length` bytes through the core (a line of its own, only while
// tracing is on, nothing in the registry), and that line's text.
void journal_event(unsigned int length);
std::string alloc_line(unsigned int length);
// Appends a record as a detour would (only while tracing is on).
void journal_record(const JournalRecord& record);
void set_tracing(bool on);
void set_limit(unsigned limit);

// The block's records joined, if it is tracked; the count of tracked blocks.
std::optional<alloc_struct> tracked(const void* address);
std::size_t tracked_count();
// The addresses of every tracked block; forgets every tracked block (one shard at a time).
std::set<void*> tracked_addresses();
void clear_registry();
// Adds a record as the allocation detour would, with the site and (as onAdd would) the class.
void track(unsigned int* address, unsigned int length, const void* site = nullptr, const char* class_name = nullptr);

// Whether a registry table grows as it fills: one table filled with `records` keys, its load
// checked at every insertion. Tests whose threads fill the registry through the detours check it
// first: in a table that never grew, a thread would probe for a free slot for ever, holding its
// shard's lock.
bool registry_tables_grow(unsigned records = 1000);

// Set by the fixture's print stand-in when the host's print function was called while this
// thread held a tracer lock (the rule every command must keep).
extern bool printed_under_lock;
