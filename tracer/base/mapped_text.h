#pragma once
#include <cstddef>
#include <cstdint>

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

// The checks themselves, asked of the system region by region; for readers of host records that
// may point anywhere. A verdict holds only for the reading that follows it at once.
// Whether [at, at + size) lies in committed readable memory.
bool readable_range(const void* at, std::size_t size);
// Whether `text` (not null) is readable through its NUL within its first MiB.
bool readable_text(const char* text);

// The same two checks for a run of reads close together (one object's records, read at once):
// the last readable region the system named is remembered for the life of the instance, so
// records and names in one heap region cost one question. Throw it away with the reading.
class ReadableMemory {
 public:
  bool range(const void* at, std::size_t size);
  bool text(const char* text);

 private:
  bool known(std::uintptr_t from, std::size_t size) const {
    return from >= base_ && from < end_ && size <= end_ - from;
  }
  std::uintptr_t base_ = 0;   // [base_, end_): one committed readable region
  std::uintptr_t end_ = 0;
};
