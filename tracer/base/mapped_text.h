#pragma once
#include <cstddef>

// Texts the tracer keeps by pointer (a class's decorated name, in the type records of the module
// that defines the class) are read only when a journal is printed or a report made, perhaps long
// after the event; a module unloaded meanwhile has taken its text with it. Readers pass each such
// pointer through a MappedTexts first, which asks the system once per distinct pointer whether
// the text, through its terminating NUL, still lies in committed readable memory that is not a
// guard page. A name may be long (a script's own name is anyone's choice; the rule of names cuts
// what is shown, tracer/base/name_text.h, but reads all of it), yet not endless: a text whose NUL
// does not come within its first MiB is judged unmapped, and no more than that is read.
//
// One instance serves one print, save or report and is thrown away with it: a verdict is not
// kept for longer than the reading it serves.
class MappedTexts {
 public:
  // `text` itself when it is null or readable through its NUL, else kUnmappedText.
  const char* check(const char* text);

 private:
  struct Entry {
    const char* text;
    bool readable;
  };
  static constexpr unsigned kEntries = 64;   // a direct-mapped cache: a handful of classes recur
  Entry cache_[kEntries] = {};
};

extern const char kUnmappedText[];   // "(unmapped)"

// The longest text read as a name: one whose NUL does not come within its first kLongestText bytes
// is not a name we stored, and no more than that is read.
constexpr std::size_t kLongestText = std::size_t{1} << 20;
