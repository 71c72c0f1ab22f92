// What objectViewerSave puts around and inside the page: the escaping of the embedded files'
// text, and the page built into the plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/scratch_files.h"
#include "tracer/viewer/viewer_page.h"
#include "tracer/viewer/viewer_save.h"

namespace {

TEST(ViewerEmbed, MarkupTheBackslashAndBytesOutsideAsciiAreEscapedEverythingElseIsKept) {
  const struct {
    std::string text, embedded;
  } cases[] = {
      {"", ""},
      {"0x00c00000\tALLOC\tlength=72\n", "0x00c00000\tALLOC\tlength=72\n"},
      {"</script><b>&amp;", "\\x3c/script\\x3e\\x3cb\\x3e\\x26amp;"},
      // A name that holds an escape's own text must come back as it was, not as "<".
      {"\\x3c", "\\x5cx3c"},
      {"a\\\\b", "a\\x5c\\x5cb"},
      {"<<>>&&", "\\x3c\\x3c\\x3e\\x3e\\x26\\x26"},
      // A control but the tab and the line feed goes in as the escape a file's reading shows.
      {std::string("nul\0<\x01\r\x1f\x7f", 9), "nul\\x00\\x3c\\x01\\x0d\\x1f\\x7f"},
      // The page stays ASCII: a name's UTF-8 bytes, and a byte no UTF-8 holds, go in as escapes.
      {"Gegner_\xc3\xa4\tGegner_\xc3\xb6", "Gegner_\\xc3\\xa4\tGegner_\\xc3\\xb6"},
      {"\x80\xff\x7e", "\\x80\\xff\x7e"},
  };
  for (const auto& c : cases) {
    std::string out = "kept:";
    append_embedded(out, c.text.data(), c.text.size());
    EXPECT_EQ(out, "kept:" + c.embedded) << c.text;
  }
}

TEST(ViewerEmbed, AFileSplitsIntoElementsAtTheFirstLineStartPastThePiecesSizeAndIsEscapedThroughout) {
  const std::string next = "</div>\n<div hidden class=\"zelvin-journal\">";
  const struct {
    std::size_t piece_bytes;
    std::vector<std::string> writes;   // as the file's writer hands them over
    std::string embedded;
  } cases[] = {
      {3, {"ab\nc", "d\n", "ef"}, "ab\n" + next + "cd\n" + next + "ef"},
      // A line longer than a piece stays whole; a file ending on a line feed opens no empty element.
      {2, {"abcdef\n"}, "abcdef\n"},
      {2, {"abc", "def\n", "g\n"}, "abcdef\n" + next + "g\n"},
      {6, {"a\nb\n", "c\nd\n"}, "a\nb\nc\n" + next + "d\n"},
      // The escaped bytes fill a piece; a name's markup never ends one.
      {4, {"<\n</script><!--\n"}, "\\x3c\n" + next + "\\x3c/script\\x3e\\x3c!--\n"},
      {1 << 16, {"", "x\n", "", "y"}, "x\ny"},
  };
  for (const auto& c : cases) {
    EmbeddedPieces pieces("zelvin-journal", c.piece_bytes);
    EXPECT_EQ(pieces.start_tag(), "<div hidden class=\"zelvin-journal\">");
    std::string out;
    for (const auto& w : c.writes) pieces.append(out, w.data(), w.size());
    EXPECT_EQ(out, c.embedded) << c.piece_bytes << ": " << c.writes[0];
  }
}

TEST(ViewerEmbed, TheBuiltInPageIsTheRepositorysPageCutAfterItsMarkerLine) {
  std::string page = read_file(source_path("viewer/zelvin-viewer.html"));
  ASSERT_FALSE(page.empty());
  std::string head(kViewerPageHead, kViewerPageHeadLength), tail(kViewerPageTail, kViewerPageTailLength);
  // Compared whole, reported briefly: a page of tens of kilobytes printed twice helps nobody.
  std::string built = head + tail;
  std::size_t differ = 0;
  while (differ < built.size() && differ < page.size() && built[differ] == page[differ]) ++differ;
  EXPECT_TRUE(built == page) << "the page built in (" << built.size() << " bytes) differs from the repository's ("
                             << page.size() << " bytes) from byte " << differ << ": a stale build?";
  const std::string marker = "\n<!--zelvin-data-->\n";
  ASSERT_GE(head.size(), marker.size());
  EXPECT_EQ(head.substr(head.size() - marker.size()), marker);
  EXPECT_EQ(head.find("<!--zelvin-data-->"), head.size() - marker.size() + 1) << "one marker line";
  EXPECT_EQ(kViewerPageHead[kViewerPageHeadLength], '\0');
  EXPECT_EQ(kViewerPageTail[kViewerPageTailLength], '\0');
}

}  // namespace
