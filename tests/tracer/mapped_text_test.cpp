// Class names kept by pointer are read only while they are still mapped: a module unloaded since
// the event must not make a print, save or report read freed memory.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/tracer/tracer_fixture.h"
#include "tracer/journal/journal.h"
#include "tracer/journal/journal_walk.h"
#include "tracer/state/tracer_state.h"
#include "tracer/mapped_text.h"
#include "tracer/registry_rows.h"

namespace {

// Two pages: the first readable, the second reserved only; `at_end` puts a text's last bytes
// against the reserved page.
struct TwoPages {
  char* base;
  TwoPages() {
    base = static_cast<char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(base, 4096, MEM_COMMIT, PAGE_READWRITE);
  }
  ~TwoPages() { VirtualFree(base, 0, MEM_RELEASE); }
  char* at_end(const char* text, bool with_nul) {
    std::size_t n = std::strlen(text) + (with_nul ? 1 : 0);
    char* at = base + 4096 - n;
    std::memcpy(at, text, n);
    return at;
  }
};

TEST(MappedTexts, OnlyTextReadableThroughItsNulIsRead) {
  TwoPages pages;
  char* whole = pages.at_end(".?AVSimSet@@", true);
  MappedTexts texts;
  EXPECT_EQ(texts.check(nullptr), nullptr);
  EXPECT_EQ(texts.check(whole), whole);
  EXPECT_STREQ(texts.check(pages.at_end(".?AVSimSet@@", false)), kUnmappedText);   // runs into the reserved page
  EXPECT_STREQ(texts.check(pages.base + 4096), kUnmappedText);                      // on the reserved page
  static const char in_image[] = ".?AVScriptObject@@";
  EXPECT_EQ(texts.check(in_image), in_image);
  // A fresh reader asks again: a page decommitted since reads as unmapped.
  VirtualFree(pages.base, 4096, MEM_DECOMMIT);
  MappedTexts later;
  EXPECT_STREQ(later.check(whole), kUnmappedText);
}

class UnloadedClass : public TracerTest {};

bool collect(const char* line, std::size_t length, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(line, length);
  return true;
}

// The journal and the registry kept the pointer of a class whose module went away: the print
// shows "(unmapped)" in its place, the saved rows too, and nothing reads the freed page.
TEST_F(UnloadedClass, PrintAndRowsShowItUnmapped) {
  TwoPages pages;
  const char* name = pages.at_end(".?AVModClass@@", true);
  unsigned block[8] = {};
  set_tracing(true);
  journal_record({JournalKind::OnAdd, 0, 0, 0, 0x00c0ffee, reinterpret_cast<std::uintptr_t>(name)});
  track(block, 32, nullptr, name);
  std::vector<std::string> lines;
  journal_walk(collect, &lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "0x00c0ffee\tSimObject::onAdd\t.?AVModClass@@\n");

  VirtualFree(pages.base, 4096, MEM_DECOMMIT);
  lines.clear();
  journal_walk(collect, &lines);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "0x00c0ffee\tSimObject::onAdd\t(unmapped)\n");
  std::vector<alloc_struct> records;
  unsigned generation;
  ASSERT_TRUE(copy_records(false, records, generation));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(class_text(records[0].class_name), "(unmapped)");
  tracer.whole_registry()->remove(block);
}

}  // namespace
