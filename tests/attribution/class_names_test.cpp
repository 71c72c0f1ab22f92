// Readable class names against the shared table of cases, and the decoder's safety on text it
// cannot trust: never a byte read past the text, never a fault, bounded nesting.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/paths.h"
#include "tracer/attribution/identity/class_names.h"

namespace {

std::vector<std::pair<std::string, std::string>> fixture_cases() {
  std::ifstream in(source_path("tests/fixtures/class_names.tsv"), std::ios::binary);
  std::vector<std::pair<std::string, std::string>> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    cases.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return cases;
}

TEST(ClassNames, SharedTable) {
  auto cases = fixture_cases();
  ASSERT_GT(cases.size(), 30u) << "tests/fixtures/class_names.tsv not read";
  for (const auto& [decorated, readable] : cases) {
    EXPECT_EQ(readable_class_name(decorated.c_str()), readable) << decorated;
    char out[512];
    std::size_t n = readable_class_name(decorated.data(), decorated.size(), out, sizeof out);
    EXPECT_EQ(std::string(out, n), readable) << decorated;
    EXPECT_EQ(std::strlen(out), n);
  }
  EXPECT_EQ(readable_class_name(nullptr), "");
}

// A buffer too small for the readable form gets the decorated text, cut to fit; a text whose
// NUL comes before the given length ends there.
TEST(ClassNames, BufferTooSmallOrTextShorterThanItsLength) {
  char out[8];
  EXPECT_EQ(readable_class_name(".?AVInner@Outer@@", 17, out, sizeof out), 7u);
  EXPECT_STREQ(out, ".?AVInn");
  char exact[13];
  EXPECT_EQ(readable_class_name(".?AVInner@Outer@@", 17, exact, sizeof exact), 12u);
  EXPECT_STREQ(exact, "Outer::Inner");
  const char early[] = ".?AVA@@\0junk";
  char big[64];
  EXPECT_EQ(readable_class_name(early, sizeof early, big, sizeof big), 1u);
  EXPECT_STREQ(big, "A");
  EXPECT_EQ(readable_class_name(".?AVA@@", 5, big, sizeof big), 5u);   // ".?AVA" does not decode
  EXPECT_STREQ(big, ".?AVA");
  EXPECT_EQ(readable_class_name(nullptr, 0, big, sizeof big), 0u);
  EXPECT_STREQ(big, "");
}

// Every prefix of every case, and of a few hostile texts, placed so that its last byte is the
// last readable byte before an inaccessible page: a read past the text faults the test.
TEST(ClassNames, NeverReadsPastTheText) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  auto* base = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  DWORD old;
  ASSERT_TRUE(VirtualProtect(base + page, page, PAGE_NOACCESS, &old));
  std::vector<std::string> texts;
  for (const auto& c : fixture_cases()) texts.push_back(c.first);
  texts.push_back(".?AV?$A@$0PPPPPPPPPPPPPPPPPPPP@@@");   // too many nibbles
  texts.push_back(".?AV?$A@PAPAPAPAPAH@@");
  texts.push_back(".?AV?$A@_");
  texts.push_back(".?AW");
  for (const std::string& text : texts) {
    for (std::size_t n = 0; n <= text.size(); ++n) {
      char* at = base + page - n;
      std::memcpy(at, text.data(), n);
      char out[256];
      std::size_t got = readable_class_name(at, n, out, sizeof out);
      ASSERT_LE(got, sizeof out - 1);
      if (n < text.size() && got == n) {
        EXPECT_EQ(std::string(out, got), text.substr(0, n));
      }
    }
  }
  VirtualFree(base, 0, MEM_RELEASE);
}

// Nesting far beyond any real name, and back-references that multiply a long name, stay
// bounded: the text reads unchanged, the stack and the working room never overflow.
TEST(ClassNames, HostileNestingStaysDecorated) {
  std::string deep = ".?AV";
  for (int i = 0; i < 5000; ++i) deep += "?$A@V";
  deep += "B@@";
  for (int i = 0; i < 5000; ++i) deep += "@@";
  EXPECT_EQ(readable_class_name(deep.c_str()), deep);

  std::string pointers = ".?AV?$A@";
  for (int i = 0; i < 5000; ++i) pointers += "PA";
  pointers += "H@@";
  EXPECT_EQ(readable_class_name(pointers.c_str()), pointers);

  // Sixteen scopes of a long template name each: the readable form outgrows the working room.
  std::string wide = ".?AV" + std::string(200, 'N') + "@";
  for (int i = 0; i < 15; ++i) wide += "?$T" + std::string(250, 'x') + "@H@";
  wide += "@";
  EXPECT_EQ(readable_class_name(wide.c_str()), wide);

  // Ten nested levels decode; the depth bound lies well above what real names use.
  std::string ten = ".?AV", close;
  for (int i = 0; i < 10; ++i) ten += "?$A@V", close += "@@";
  ten += "B@@" + close;
  EXPECT_EQ(readable_class_name(ten.c_str()), "A<A<A<A<A<A<A<A<A<A<B>>>>>>>>>>");
}

}  // namespace
