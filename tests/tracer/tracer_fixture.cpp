/*
 * Puts the process-wide tracer into a known state around each test and gives tests short ways to
 * read and change it. SetUp installs the recording print function and resets the tracer; TearDown
 * reports a print made under a lock and resets again. The helpers work on the same global journal
 * and shards as the code under test.
 */
#include "tests/tracer/tracer_fixture.h"

#include "tracer/scan/reach_scan.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

bool printed_under_lock = false;

namespace {
// The host's print function as the tests see it: recorded, and checked against the rule that
// no host function runs under a tracer lock.
void checked_print(const char* format, ...) {
  // Only noted here; the flag stays set until TearDown checks it, however many prints follow.
  if (tracer_holds_lock()) printed_under_lock = true;
  va_list args;
  va_start(args, format);
  char line[4096];
  // Text past 4095 characters is cut, not overrun.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  printed.emplace_back(line);
}

void reset_tracer() {
  scan_forget();   // no scan's states or snapshot carry over
  clear_registry();
  if (auto journal = tracer.journal()) {
    journal->clear();
    journal->set_limit(ObjectJournal::kDefaultLimit);
    tracer.set_tracing(journal, false);
  }
}
}  // namespace

void TracerTest::SetUp() {
  printed.clear();
  printed_under_lock = false;
  tsh_BlPrintf = &checked_print;
  reset_tracer();
  Zelvin_debug_memory = 0;
  Zelvin_debug_objects = 0;
}

void TracerTest::TearDown() {
  EXPECT_FALSE(printed_under_lock) << "the host's print function ran under a tracer lock";
  reset_tracer();
}

std::vector<std::string> journal_lines() { return tracer.journal()->lines(); }
std::size_t journal_size() { return tracer.journal()->size(); }
std::string journal_front() { return tracer.journal()->front(); }
std::string journal_back() { return tracer.journal()->back(); }

void journal_event(unsigned int length) { on_alloc(nullptr, length, nullptr, nullptr); }

// Must match the journal's text exactly: length 24 gives address 0x00000000, ALLOC and length=24,
// tab-separated, with a newline.
std::string alloc_line(unsigned int length) {
  return "0x00000000\tALLOC\tlength=" + std::to_string(length) + "\n";
}

void journal_record(const JournalRecord& record) {
  if (tracer.tracing()) tracer.journal()->append(record);
}

void set_tracing(bool on) {
  auto journal = tracer.journal();
  tracer.set_tracing(journal, on);
}

void set_limit(unsigned limit) { tracer.journal()->set_limit(limit); }

std::optional<alloc_struct> tracked(const void* address) {
  auto shard = tracer.shard_of(address);
  const BlockRecord* block = shard->find(address);
  if (!block) return std::nullopt;
  // Joined while `shard` is still held, because `block` points into that shard's table.
  return joined_record(address, *block, shard->object(address));
}
std::size_t tracked_count() { return tracer.tracked_blocks(); }

// Shards are visited one after another, so while other threads allocate the set is not a picture
// of one moment.
std::set<void*> tracked_addresses() {
  std::set<void*> out;
  std::vector<alloc_struct> rows;
  for (unsigned i = 0; i < AllocRegistry::kShards; ++i)
    if (auto shard = tracer.shard(i)) shard->copy(rows, 0);
  for (const alloc_struct& r : rows) out.insert(r.address);
  return out;
}

void clear_registry() {
  for (unsigned i = 0; i < AllocRegistry::kShards; ++i)
    if (auto shard = tracer.shard(i)) shard->clear();
}

void track(unsigned int* address, unsigned int length, const void* site, const char* class_name) {
  auto shard = tracer.shard_of(address);
  shard->renew(address, length, site, tracer.generation());
  // Without a class name the block gets no object record and is not marked added.
  if (!class_name) return;
  shard->find(address)->added = true;
  shard->emplace_object(address)->class_name = class_name;
}

bool registry_tables_grow(unsigned records) {
  OpenTable<BlockRecord> table;
  for (unsigned i = 1; i <= records; ++i) {
    bool created;
    // The load test is cross-multiplied in 64 bits, avoiding division and overflow: it fails once
    // size / capacity exceeds kGrowAt / kLoadScale. Keys lie 8 apart, from 0x00A00008 to
    // 0x00A01F40 for 1000 records.
    if (!table.emplace(0x00A00000u + i * 8, created) ||
        std::uint64_t(OpenTable<BlockRecord>::kLoadScale) * table.size() >
            std::uint64_t(OpenTable<BlockRecord>::kGrowAt) * table.capacity())
      return false;
  }
  return true;
}
