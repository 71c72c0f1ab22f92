#pragma once
// Readable class names from the decorated names that Microsoft's run-time type records hold:
// ".?AVScriptObject@@" reads "ScriptObject", ".?AVInner@Outer@@" "Outer::Inner",
// ".?AV?$Holder@VScriptObject@@@@" "Holder<ScriptObject>". For what people read (reports, the
// reader's tables, charts); journal lines and saved columns keep the decorated text.
//
// The text comes from the game and its mods and may be anything: decoding reads only the bytes
// before the terminating NUL (or the given length), bounds its nesting, and hands back the text
// unchanged, byte for byte, whenever any part of it does not decode (so the failure codes "0",
// "-1" .. "-5", "(unmapped)" and the empty text stay as they are).
//
// Decoded: class/struct/union/enum names, nested scopes, templates (?$Name@args@), name
// back-references (0-9, each distinct name once), the primitive and extended types, pointers and
// references with const/volatile, integer template arguments ($0); the codes and their texts are
// those of rules/class_name_codes.tsv, which the reader and the page decode alike (and which
// tests/rules checks against llvm-undname). Not decoded (text unchanged): function types, member
// pointers, arrays, anonymous namespaces and every other form.
#include <cstddef>
#include <string>

// Writes the readable form, NUL-terminated, into out[0 .. out_size); returns its length. When the
// readable form does not fit, or `decorated` does not decode, the decorated text is written
// instead (truncated to out_size - 1 bytes if it too does not fit). Never allocates. Null reads
// as the empty text.
std::size_t readable_class_name(const char* decorated, std::size_t length, char* out, std::size_t out_size);

// The same into a string, any length; never throws beyond std::bad_alloc.
std::string readable_class_name(const char* decorated);
