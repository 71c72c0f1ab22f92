#pragma once
// The file objectViewerSave writes: the viewer page with the session's journal and registry
// files embedded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tracer/output/files/save_file.h"

// Appends `text` to `out` as it may sit inside the page's elements that hold the session:
// "<", ">", "&" and "\" become "\x3c", "\x3e", "\x26" and "\x5c", and every byte above 0x7F and
// every control but the tab and the line feed its "\xNN" (lowercase hex), so no text can close the
// element or open markup, the page stays ASCII, and the page's decoding gives back every byte as
// it was (a control as the escape it reads as in a file, docs/formats.md, Names).
void append_embedded(std::string& out, const char* text, std::size_t length);

// One embedded file's text as the page holds it: escaped (append_embedded) in elements
// <div hidden class="NAME">, the next begun at the first line start once one holds `piece_bytes`.
// The browser's parser takes a text in many small elements far faster than in one huge one, and
// plain text (no markup can begin in it: "<", "&" and NUL are escaped) faster than a script's; the
// page joins the elements' texts in their order. The start tag of the first element is the
// caller's to write (start_tag()), and so is the last element's end tag (kEndTag).
class EmbeddedPieces final : public SaveFile::Filter {
 public:
  static constexpr std::size_t kPieceBytes = 64 * 1024;
  static constexpr const char* kEndTag = "</div>\n";
  explicit EmbeddedPieces(const char* name, std::size_t piece_bytes = kPieceBytes);
  const std::string& start_tag() const { return start_tag_; }
  void append(std::string& out, const char* text, std::size_t length) override;

 private:
  std::string start_tag_;
  std::size_t piece_bytes_;
  std::size_t filled_ = 0;      // escaped bytes in the element open now
  bool at_line_start_ = true;
};

// The page's text up to its data marker line, the journal file's text in the elements of class
// "zelvin-journal" and the registry file's in those of class "zelvin-registry" (EmbeddedPieces),
// then the rest of the page. The two texts come from the same writers as objectJournalSave and
// objectRegistrySave (tracer/output/files/saved_files.h), whatever version of the files they write. Returns the registry
// rows embedded, or -1 as those writers do.
std::int64_t write_viewer_file(SaveFile& file, std::string& reason);
