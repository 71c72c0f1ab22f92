#include "tracer/attribution/session/file_header.h"

#include <cstring>

namespace {

bool kept_as_is(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating NUL, so a zero byte is ruled out first and becomes %00.
  return c && std::strchr("-_.~:/+@$?!()[]<>*", c);
}

}  // namespace

std::string percent_encoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (kept_as_is(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string file_header_line(const FileHeader& h) {
  std::string line = "#zelvin-";
  line += h.kind;
  line += " " + std::to_string(h.version) + "\tsession=" + session_id_text(h.session);
  line += "\tlimit=" + std::to_string(h.limit);
  line += "\tfirst=" + std::to_string(h.first);
  line += "\ttime=" + ms_text(h.time_ms);
  line += "\tmarks=";
  if (h.marks) {
    bool later = false;
    for (const SessionMark& m : *h.marks) {
      if (later) line += ',';
      later = true;
      line += std::to_string(m.number) + ':' + std::to_string(m.sequence) + ':' + ms_text(m.time_ms) + ':' +
              percent_encoded(m.label);
    }
  }
  line += '\n';
  return line;
}
