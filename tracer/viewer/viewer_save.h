#pragma once
// objectViewerSave(path): the viewer page with the session's journal and registry files embedded.
#include <cstddef>
#include <string>

// Appends `text` to `out` as it may sit inside the page's <script type="text/plain"> elements:
// "<", ">", "&" and "\" become "\x3c", "\x3e", "\x26" and "\x5c", and every byte above 0x7F its
// "\xNN" (lowercase hex), so no text can close the element or open markup, the page stays ASCII,
// and the page's decoding gives back every byte as it was.
void append_embedded(std::string& out, const char* text, std::size_t length);

// Console callback (object, argc, argv), argv[1] the path. Returns the registry rows embedded,
// or -1 after printing the path and the system's reason.
int TS_viewer_save(unsigned int object, int argc, const char** argv);
