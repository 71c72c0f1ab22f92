// Class names kept by pointer are read only while they are still mapped: a module unloaded since
// the event must not make a print, save or report read freed memory.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/tracer/tracer_fixture.h"
#include "tracer/base/mapped_text.h"
#include "tracer/journal/journal.h"
#include "tracer/output/text/journal_walk.h"
#include "tracer/output/text/registry_rows.h"
#include "tracer/state/tracer_state.h"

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

// Pages of memory in one reservation, each committed with its own protection (0: reserved
// only); a change of protection starts a new region, as the check sees it. Released whatever the
// outcome.
struct Pages {
  static constexpr std::size_t kPage = 4096;
  char* base;
  explicit Pages(std::initializer_list<DWORD> protections) {
    base = static_cast<char*>(VirtualAlloc(nullptr, protections.size() * kPage, MEM_RESERVE, PAGE_NOACCESS));
    std::size_t n = 0;
    for (DWORD p : protections) {
      char* page = base + kPage * n++;
      if (!p) continue;
      VirtualAlloc(page, kPage, MEM_COMMIT, PAGE_READWRITE);
      std::memset(page, 'a', kPage);
      DWORD old;
      if (p != PAGE_READWRITE) VirtualProtect(page, kPage, p, &old);
    }
  }
  ~Pages() { VirtualFree(base, 0, MEM_RELEASE); }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  char* page(std::size_t n) const { return base + kPage * n; }
};

// Counts reads that touched a guard page and lets them go on (the system has taken the guard
// off by then): a check that read one shows here instead of ending the test program.
unsigned guard_hits = 0;
LONG CALLBACK count_guard_hit(EXCEPTION_POINTERS* e) {
  if (e->ExceptionRecord->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
  ++guard_hits;
  return EXCEPTION_CONTINUE_EXECUTION;
}
struct GuardHits {
  void* handler = AddVectoredExceptionHandler(1, count_guard_hit);
  GuardHits() { guard_hits = 0; }
  ~GuardHits() { RemoveVectoredExceptionHandler(handler); }
};

bool still_guarded(const void* at) {
  MEMORY_BASIC_INFORMATION info;
  return VirtualQuery(at, &info, sizeof info) == sizeof info && (info.Protect & PAGE_GUARD);
}

// A guard page is committed and readable by its protection bits, but reading it raises an
// exception (and takes the guard away, which a thread's stack relies on): the check must not
// read it, and judges a text there, or running into it, unmapped.
TEST(MappedTexts, TextOnOrRunningIntoAGuardPageIsUnmappedAndUnread) {
  GuardHits hits;
  Pages pages{PAGE_READWRITE, PAGE_READWRITE | PAGE_GUARD};
  char* on_guard = pages.page(1) + 100;   // "aaa...": the NUL lies further on the guard page
  char* into_guard = pages.page(0) + 4000;
  MappedTexts texts;
  EXPECT_STREQ(texts.check(into_guard), kUnmappedText);
  EXPECT_STREQ(texts.check(on_guard), kUnmappedText);
  EXPECT_EQ(guard_hits, 0u) << "the check read a guard page";
  EXPECT_TRUE(still_guarded(pages.page(1)));
}

// The check's answer as a pointer: compared and printed without reading the text, which may be
// unmapped.
const void* verdict(MappedTexts& texts, const char* text) { return texts.check(text); }

// The cache holds one verdict per slot for the pointer it was asked about: another pointer
// landing in the same slot is asked of the system afresh. Every slot is first filled with one
// kind of verdict (whatever the slot function), then pointers of the other kind are asked.
TEST(MappedTexts, ACachedVerdictServesOnlyItsOwnPointer) {
  Pages pages{PAGE_READWRITE, 0};
  std::memset(pages.page(0), 0, Pages::kPage);   // every byte of the first page is an empty text
  char* readable = pages.page(0);
  char* unmapped = pages.page(1);
  {
    MappedTexts texts;
    for (std::size_t i = 0; i < Pages::kPage; ++i) ASSERT_EQ(verdict(texts, readable + i), readable + i);
    for (std::size_t i = 0; i < Pages::kPage; ++i)
      ASSERT_EQ(verdict(texts, unmapped + i), kUnmappedText) << "a readable verdict served another pointer";
  }
  {
    MappedTexts texts;
    for (std::size_t i = 0; i < Pages::kPage; ++i) ASSERT_EQ(verdict(texts, unmapped + i), kUnmappedText);
    for (std::size_t i = 0; i < Pages::kPage; ++i)
      ASSERT_EQ(verdict(texts, readable + i), readable + i) << "an unmapped verdict served another pointer";
  }
}

// A name may be long (the rule of names cuts what is shown, not what is read), but its NUL must
// come within the text's first MiB, in one region or across several. A longer run is no name,
// however far its NUL.
TEST(MappedTexts, ATextIsANameOfLessThanAMebibyte) {
  struct Case {
    const char* what;
    std::size_t start;    // offset of the text in two megabytes of 'a's over two regions
    std::size_t length;   // where its NUL is put
    bool readable;
  };
  constexpr std::size_t kMiB = 1 << 20;
  const Case cases[] = {
      {"short, in one region", 10, 20, true},
      {"4096 characters, in one region", 100, 4096, true},
      {"5000 characters across two regions", Pages::kPage - 50, 5000, true},
      {"a MiB less one character across two regions", Pages::kPage - 50, kMiB - 1, true},
      {"a MiB of characters across two regions", Pages::kPage - 50, kMiB, false},
      {"its NUL two megabytes on, in one region", Pages::kPage, 2 * kMiB - Pages::kPage - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A read-only first page, then read-write ones: two regions.
    char* base = static_cast<char*>(VirtualAlloc(nullptr, 2 * kMiB, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    std::memset(base, 'a', 2 * kMiB);
    base[c.start + c.length] = 0;
    DWORD old;
    VirtualProtect(base, Pages::kPage, PAGE_READONLY, &old);
    MappedTexts texts;
    const char* text = base + c.start;
    EXPECT_EQ(texts.check(text), c.readable ? text : kUnmappedText);
    VirtualFree(base, 0, MEM_RELEASE);
  }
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
  tracer.shard_of(block)->remove(block);
}

}  // namespace
