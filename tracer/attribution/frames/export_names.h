#pragma once
// The named exports of one loaded module, for naming the frames that lie in its code: a frame
// reads `module!export+0xDELTA` by the nearest export at or below it (`module!export` at the
// export itself). Read once from the module's own headers and export directory in memory, every
// read checked first (tracer/base/mapped_text.h): a module whose headers or directory cannot be
// read or make no sense has no exports here, and an entry that points outside the image (a
// function, a name, a name that runs past the image's end) is left out, never read.
//
// Only code is named: an export counts only when it lies in an executable section of the image,
// and it names a frame only in that same section. Exports are a module's public functions and its
// data; a frame in another section than the nearest export's (an export of data below it, or code
// in a section that exports nothing) would read as a distance from an unrelated name, and stays
// `module+0xOFFSET`, which a symbol map can still name. Forwarded exports (their address lies in
// the export directory: a text naming another module's function, not code) and exports by ordinal
// alone are left out. A function exported under several names reads by the first in the
// directory's name order.
#include <cstdint>
#include <string>
#include <vector>

class ExportNames {
 public:
  // Reads the exports of the module loaded at `base` (an image as the loader maps it).
  explicit ExportNames(const void* base);

  // The shown name of the export nearest at or below `rva` in the same code section (by the rule
  // of names, as a frame shows it), and rva's distance from it; false when there is none. The name
  // is read where the module keeps it (checked again first): use the table within the one save or
  // report it was made for.
  bool nearest(std::uint32_t rva, std::string* name, std::uint32_t* delta) const;

  std::size_t size() const { return exports_.size(); }

 private:
  struct Export {
    std::uint32_t rva;
    std::uint32_t section_end;   // the end of the code section that holds it
    const char* name;            // in the module's memory, checked; shown only when it names a frame
    std::uint32_t length;
  };
  std::vector<Export> exports_;   // ascending rva, one per address
};
