// Records with every field at its edges, recorded and printed, against the line the C runtime's
// formatter makes from the journal's formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tracer/tracer_fixture.h"
#include "tracer/commands/commands.h"
#include "tracer/journal/journal_format.h"
#include "tracer/state/tracer_state.h"
#include "tracer/output/text/string_format.h"

namespace {

const void* ptr(std::uint32_t v) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(v)); }

struct Case {
  JournalRecord record;
  std::string expected;   // from string_format, the C runtime's vsnprintf
};

std::vector<Case> cases() {
  static const std::string long_name = ".?AV" + std::string(400, 'N') + "@@";
  std::vector<Case> out;
  const std::uint32_t addresses[] = {0, 1, 0x7fffffff, 0x80000000, 0xabcdef12, 0xffffffff};
  const std::uint32_t lengths[] = {0, 1, 9, 10, 0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe, 0xffffffff};
  const char* names[] = {".?AVScriptObject@@", "", "-5", "100%s %d", long_name.c_str(), nullptr};
  for (std::uint32_t a : addresses) {
    for (std::uint32_t n : lengths)
      out.push_back({{JournalKind::Alloc, 0, 0, 0, a, n}, string_format("0x%p\tALLOC\tlength=%d", ptr(a), n)});
    out.push_back({{JournalKind::Dealloc, 0, 0, 0, a, 0}, string_format("0x%p\tDEALLOC", ptr(a))});
    for (const char* name : names)
      out.push_back({{JournalKind::OnAdd, 0, 0, 0, a, reinterpret_cast<std::uintptr_t>(name)},
                     string_format("0x%p\tSimObject::onAdd\t%s", ptr(a), name)});
    for (unsigned result : {0u, 1u, 9u, 10u, 255u})
      for (unsigned seen : {0u, 1u})
        out.push_back({{JournalKind::Register, static_cast<std::uint8_t>(result), static_cast<std::uint8_t>(seen), 0, a, 0},
                       string_format("0x%p\tSimObject::registerObject\tresult=%d\tseen=%d", ptr(a), result, seen)});
    out.push_back({{JournalKind::OnRemove, 0, 0, 0, a, 0}, string_format("0x%p\tSimObject::onRemove", ptr(a))});
  }
  for (Case& c : out) c.expected += '\n';
  return out;
}

class JournalFormat : public TracerTest {};

TEST_F(JournalFormat, LinesAsTheRuntimeFormatsThem) {
  std::vector<Case> table = cases();
  for (const Case& c : table) {
    EXPECT_EQ(journal_line(c.record), c.expected);
    EXPECT_LE(c.expected.size() + 1, journal_line_room(c.record)) << c.expected;
  }
  // Recorded by the journal and printed by the command: the same lines, in order.
  set_tracing(true);
  for (const Case& c : table) journal_record(c.record);
  const char* argv[] = {"objectJournalPrintJournal"};
  ASSERT_EQ(TS_print_journal(0, 1, argv), static_cast<int>(table.size()));
  ASSERT_EQ(printed.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(printed[i], table[i].expected);
}

}  // namespace
