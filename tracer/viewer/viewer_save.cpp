// objectViewerSave(path): the page's text up to its data marker line, the journal file's text and
// the registry file's text each in a <script type="text/plain"> element, then the rest of the
// page; in one file written whole or not at all. The two texts come from the same writers as
// objectJournalSave and objectRegistrySave, whatever version of the files they write.
#include "tracer/viewer/viewer_save.h"

#include <cstring>

#include "tracer/commands/leak_commands.h"
#include "tracer/output/save_file.h"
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
int write_embedded(SaveFile& file, const char* id, int (*writer)(SaveFile& file, std::string& reason),
                   std::string& reason) {
  write_text(file, "<script type=\"text/plain\" id=\"");
  write_text(file, id);
  write_text(file, "\">");
  file.set_filter(append_embedded);
  int rows = writer(file, reason);
  file.set_filter(nullptr);
  write_text(file, "</script>\n");
  return rows;
}

int write_page(SaveFile& file, std::string& reason) {
  file.write(kViewerPageHead, kViewerPageHeadLength);
  if (write_embedded(file, "zelvin-journal", write_journal_file, reason) < 0) return -1;
  int rows = write_embedded(file, "zelvin-registry", write_registry_file, reason);
  file.write(kViewerPageTail, kViewerPageTailLength);
  return rows;
}
}  // namespace

int TS_viewer_save(unsigned int, int, const char** argv) {
  return save_to("objectViewerSave", argv[1], write_page);
}
