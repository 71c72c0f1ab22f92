#include "tracer/viewer/viewer_save.h"

#include <cstring>

#include "tracer/output/files/save_file.h"
#include "tracer/output/files/saved_files.h"
#include "tracer/viewer/viewer_page.h"

void append_embedded(std::string& out, const char* text, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t run = 0;   // start of the bytes not yet appended
  for (std::size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // The page stays ASCII: a name's UTF-8 bytes go in as escapes too, and the page puts the
    // bytes back together before it decodes them. A control but the tab and the line feed goes in
    // as the escape a file's reading would show it as, so the page need not scan the text for them.
    bool control = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f;
    if (c != '<' && c != '>' && c != '&' && c != '\\' && c < 0x80 && !control) continue;
    const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    out.append(text + run, i - run);
    out.append(escape, 4);
    run = i + 1;
  }
  out.append(text + run, length - run);
}

EmbeddedPieces::EmbeddedPieces(const char* name, std::size_t piece_bytes)
    : start_tag_(std::string("<div hidden class=\"") + name + "\">"), piece_bytes_(piece_bytes) {}

void EmbeddedPieces::append(std::string& out, const char* text, std::size_t length) {
  while (length > 0) {
    // Split where a line begins and more text follows: rows stay whole and no element is empty.
    if (at_line_start_ && filled_ >= piece_bytes_) {
      out += kEndTag;
      out += start_tag_;
      filled_ = 0;
    }
    const void* line_feed = std::memchr(text, '\n', length);
    std::size_t n = line_feed ? static_cast<const char*>(line_feed) - text + 1 : length;
    std::size_t before = out.size();
    append_embedded(out, text, n);
    filled_ += out.size() - before;
    at_line_start_ = line_feed != nullptr;
    text += n;
    length -= n;
  }
}

namespace {
bool write_text(SaveFile& file, const char* text) { return file.write(text, std::strlen(text)); }

// One embedded file, its text escaped and split on the way in. Returns what `writer` returns.
std::int64_t write_embedded(SaveFile& file, const char* name,
                            std::int64_t (*writer)(SaveFile& file, std::string& reason), std::string& reason) {
  EmbeddedPieces pieces(name);
  file.write(pieces.start_tag().data(), pieces.start_tag().size());
  file.set_filter(&pieces);
  std::int64_t rows = writer(file, reason);
  file.set_filter(nullptr);
  write_text(file, EmbeddedPieces::kEndTag);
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
