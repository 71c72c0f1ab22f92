// What objectViewerSave puts around and inside the page: the escaping of the embedded files'
// text, and the page built into the plug-in.
#include <gtest/gtest.h>

#include <string>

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
      {std::string("nul\0<", 5), std::string("nul\0\\x3c", 8)},
      // The page stays ASCII: a name's UTF-8 bytes, and a byte no UTF-8 holds, go in as escapes.
      {"Gegner_\xc3\xa4\tGegner_\xc3\xb6", "Gegner_\\xc3\\xa4\tGegner_\\xc3\\xb6"},
      {"\x80\xff\x7f", "\\x80\\xff\x7f"},
  };
  for (const auto& c : cases) {
    std::string out = "kept:";
    append_embedded(out, c.text.data(), c.text.size());
    EXPECT_EQ(out, "kept:" + c.embedded) << c.text;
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
