#include "tracer/viewer/viewer_save.h"

#include <cstring>

#include "tracer/output/save_file.h"
#include "tracer/output/saved_files.h"
#include "tracer/viewer/viewer_page.h"

void append_embedded(std::string& out, const char* text, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t run = 0;   // start of the bytes not yet appended
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // The page stays ASCII: a name's UTF-8 bytes go in as escapes too, and the page puts the
    // bytes back together before it decodes them.
    if (c != '<' && c != '>' && c != '&' && c != '\\' && c < 0x80) continue;
    const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    out.append(text + run, i - run);
    out.append(escape, 4);
    run = i + 1;
  }
  out.append(text + run, length - run);
}

namespace {
bool write_text(SaveFile& file, const char* text) { return file.write(text, std::strlen(text)); }

// One embedded file: its element, its text escaped on the way in. Returns what `writer` returns.
std::int64_t write_embedded(SaveFile& file, const char* id,
                            std::int64_t (*writer)(SaveFile& file, std::string& reason), std::string& reason) {
  write_text(file, "<script type=\"text/plain\" id=\"");
  write_text(file, id);
  write_text(file, "\">");
  file.set_filter(append_embedded);
  std::int64_t rows = writer(file, reason);
  file.set_filter(nullptr);
  write_text(file, "</script>\n");
  return rows;
}

}  // namespace

std::int64_t write_viewer_file(SaveFile& file, std::string& reason) {
  file.write(kViewerPageHead, kViewerPageHeadLength);
  if (write_embedded(file, "zelvin-journal", write_journal_file, reason) < 0) return -1;
  std::int64_t rows = write_embedded(file, "zelvin-registry", write_registry_file, reason);
  file.write(kViewerPageTail, kViewerPageTailLength);
  return rows;
}
