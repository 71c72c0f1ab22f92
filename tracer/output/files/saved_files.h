#pragma once
// The texts of the journal file and the registry file (docs/formats.md), written into an open
// SaveFile: objectJournalSave and objectRegistrySave save them alone, objectViewerSave embeds
// both in its page.
#include <cstdint>
#include <string>

class SaveFile;

// Each writes its file's text and returns the lines or rows it wrote, or -1: the copy could not
// be made whole (`reason` set) or a write failed (the file keeps its own reason).
std::int64_t write_journal_file(SaveFile& file, std::string& reason);
std::int64_t write_registry_file(SaveFile& file, std::string& reason);

// The journal's line limit and the sequence number of its first line held; false once the
// tracer is torn down.
bool journal_limit(unsigned& limit, std::uint64_t* first = nullptr);
// The session header line of a saved file ("journal" or "registry") of format `version`, saved
// now, with the session's marks.
std::string saved_file_header(const char* kind, std::uint64_t first, unsigned limit, unsigned version = 2);
