#pragma once
// The line that begins every saved file from version 2 on (docs/formats.md): what the file is, the
// session it comes from, the journal's limit and first line held, when it was saved and the
// session's marks, so a reader can refuse files of different sessions read together.
#include <cstdint>
#include <string>
#include <vector>

#include "tracer/attribution/session/session.h"

// `text` with every byte outside A-Z a-z 0-9 and - _ . ~ : / + @ $ ? ! ( ) [ ] < > * written as
// %XX (upper-case hex): a header value never holds a blank, a tab, a comma, '=', '%' or a line
// end, whatever the game put in a label.
std::string percent_encoded(const std::string& text);

struct FileHeader {
  const char* kind;   // "journal" or "registry"
  std::uint64_t session;
  unsigned limit;            // the journal's line limit
  std::uint64_t first;       // sequence number of the first journal line held
  double time_ms;            // when the file is saved
  const std::vector<SessionMark>* marks;   // in order; null for none
  unsigned version = 2;   // the file's format version: the registry's has moved on to 3
};

// "#zelvin-KIND VERSION\tsession=...\tlimit=...\tfirst=...\ttime=...\tmarks=...\n".
std::string file_header_line(const FileHeader& header);
