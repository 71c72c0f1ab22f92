#pragma once
// Names from the game and its mods (class, script and module names, mark labels) are untrusted
// bytes. The console and every saved file show them by one rule, which keeps distinct names
// distinct and no name able to break a line or a field (docs/formats.md, "Names"; the cases are
// in tests/fixtures/name_texts.txt, checked by the reader's and the viewer's tests too):
//
// - valid UTF-8 stays as it is, but for the controls: C0 (tab and line ends among them), DEL and
//   C1 (U+0080..U+009F) read as the escapes of their bytes;
// - every byte that is not part of a valid UTF-8 character reads as its escape, `\xNN` (two
//   lowercase hex digits), and `\` itself reads `\\`, so no name can look like another's escape;
// - a name of more than kLongestNameShown bytes shows its first kLongestNameShown bytes (less the
//   start of a character the cut would split), then `\[LENGTH:HASH]`: its whole length in bytes
//   and the 64-bit FNV-1a hash of all its bytes, 16 lowercase hex digits. No escaped name holds
//   `\[`, so a cut name never reads as a whole one, and two names cut alike stay apart.
#include <cstddef>
#include <string>

constexpr std::size_t kLongestNameShown = 4096;

// Which separators of its place a name must not hold besides tabs and line ends: a module's file
// name and an export's name make up the frames of a saved stack, which blanks separate and where
// `!` separates the module from the export (`module!export+0x12`); both read as escapes there.
enum class NameIn { field, stack_frame };

// The most bytes the shown text of name[0, length) takes in `place`: its length for a name of
// printable ASCII without blanks or `\` (so a journal line keeps its stack buffer), more for others.
std::size_t name_text_room(const char* name, std::size_t length, NameIn place = NameIn::field);

// Writes the shown text of name[0, length) at `out` (name_text_room bytes) and returns
// its end. Never allocates.
char* put_name_text(char* out, const char* name, std::size_t length, NameIn place = NameIn::field);

// The shown text of a NUL-terminated name; null reads as the empty text.
std::string class_text(const char* name);
std::string name_text(const char* name, std::size_t length, NameIn place = NameIn::field);
