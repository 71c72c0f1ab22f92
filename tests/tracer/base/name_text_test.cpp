// The rule of names against the shared table of cases, and names too long to show whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tracer/base/name_text.h"

namespace {

struct Case {
  std::string kind, raw, shown;
};

// The table's own escape: %XX is the byte XX, every other character its own byte.
std::string bytes_of(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<Case> fixture_cases() {
  std::ifstream in(source_path("tests/fixtures/name_texts.txt"), std::ios::binary);
  std::vector<Case> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    cases.push_back({line.substr(0, a), bytes_of(line.substr(a + 1, b - a - 1)), bytes_of(line.substr(b + 1))});
  }
  return cases;
}

TEST(NameText, SharedTable) {
  std::vector<Case> cases = fixture_cases();
  ASSERT_GT(cases.size(), 30u) << "tests/fixtures/name_texts.txt not read";
  std::map<std::string, std::string> raw_of;   // shown text -> the name it came from
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.raw);
    NameIn place = c.kind == "module" ? NameIn::stack_frame : NameIn::field;
    std::string shown = name_text(c.raw.data(), c.raw.size(), place);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.size(), name_text_room(c.raw.data(), c.raw.size(), place));
    if (place == NameIn::field) EXPECT_EQ(class_text(c.raw.c_str()), c.shown);
    auto [it, fresh] = raw_of.emplace(shown, c.raw);
    EXPECT_TRUE(fresh || it->second == c.raw) << "two names read alike: " << shown;
  }
  EXPECT_EQ(class_text(nullptr), "");
}

// A name past kLongestNameShown bytes shows its first bytes, then its length and hash: two names
// that differ only past the cut stay two, and neither reads as its own first bytes would.
TEST(NameText, LongNamesAreCutWithTheirLengthAndHash) {
  const std::string base(5000, 'a');
  std::string other = base;
  other[4500] = 'b';
  const std::string prefix(kLongestNameShown, 'a');
  std::string one = class_text(base.c_str()), two = class_text(other.c_str());
  EXPECT_NE(one, two);
  EXPECT_EQ(one.substr(0, kLongestNameShown), prefix);
  EXPECT_EQ(two.substr(0, kLongestNameShown), prefix);
  EXPECT_EQ(one.substr(kLongestNameShown, 7), "\\[5000:");
  EXPECT_EQ(one.size(), kLongestNameShown + sizeof "\\[5000:0123456789abcdef]" - 1) << one.substr(kLongestNameShown);
  EXPECT_EQ(one.back(), ']');
  EXPECT_NE(one, class_text(prefix.c_str()));
  EXPECT_LE(one.size(), name_text_room(base.data(), base.size()));

  // Up to the bound a name is whole; one byte more and it is cut.
  EXPECT_EQ(class_text(prefix.c_str()), prefix);
  EXPECT_EQ(class_text((prefix + "a").c_str()).substr(kLongestNameShown, 7), "\\[4097:");

  // A cut never splits a character: a-umlaut across the bound goes after the cut whole.
  std::string umlaut = std::string(kLongestNameShown - 1, 'a') + "\xc3\xa4" + "tail";
  std::string shown = class_text(umlaut.c_str());
  EXPECT_EQ(shown.substr(0, kLongestNameShown + 1), std::string(kLongestNameShown - 1, 'a') + "\\[");

  // The worst case, every byte an escape, still fits the room the journal's lines reserve.
  const std::string controls(6000, '\x01');
  EXPECT_EQ(class_text(controls.c_str()).size(), kLongestNameShown * 4 + sizeof "\\[6000:0123456789abcdef]" - 1);
  EXPECT_LE(class_text(controls.c_str()).size(), name_text_room(controls.data(), controls.size()));
}

}  // namespace
