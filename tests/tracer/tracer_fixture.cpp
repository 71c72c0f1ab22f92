#include "tests/tracer/tracer_fixture.h"

void TracerTest::SetUp() {
  printed.clear();
  tsh_BlPrintf = &capture_print;
  mem_map.clear();
  object_journal.clear();
  LIMIT_LINES = 12500;
  journaling_active = false;
  Zelvin_debug_memory = 0;
  Zelvin_debug_objects = 0;
}

void TracerTest::TearDown() {
  mem_map.clear();
  object_journal.clear();
  journaling_active = false;
}

std::vector<std::string> journal_lines() { return {object_journal.begin(), object_journal.end()}; }
