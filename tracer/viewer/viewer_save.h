#pragma once
// The file objectViewerSave writes: the viewer page with the session's journal and registry
// files embedded.
#include <cstddef>
#include <cstdint>
#include <string>

class SaveFile;

// Appends `text` to `out` as it may sit inside the page's <script type="text/plain"> elements:
// "<", ">", "&" and "\" become "\x3c", "\x3e", "\x26" and "\x5c", and every byte above 0x7F its
// "\xNN" (lowercase hex), so no text can close the element or open markup, the page stays ASCII,
// and the page's decoding gives back every byte as it was.
void append_embedded(std::string& out, const char* text, std::size_t length);

// The page's text up to its data marker line, the journal file's text and the registry file's
// text each in a <script type="text/plain"> element, then the rest of the page. The two texts
// come from the same writers as objectJournalSave and objectRegistrySave
// (tracer/output/saved_files.h), whatever version of the files they write. Returns the registry
// rows embedded, or -1 as those writers do.
std::int64_t write_viewer_file(SaveFile& file, std::string& reason);
