// class_name: reads decorated type names, one a line, and writes the readable form the plug-in
// shows for each, one a line (a name that does not decode comes back unchanged). For checking the
// plug-in's decoder against other decoders on many names at once.
#include <cstdio>
#include <iostream>
#include <string>

#include "tracer/attribution/identity/class_names.h"

int main() {
  std::ios::sync_with_stdio(false);
  for (std::string line; std::getline(std::cin, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << readable_class_name(line.c_str()) << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
