#pragma once
// The viewer page (viewer/zelvin-viewer.html), built into the plug-in: its text up to and with
// the line "<!--zelvin-data-->\n", and the text after that line. Neither holds a NUL; each array
// has one after its text.
#include <cstddef>

extern const char kViewerPageHead[];
extern const std::size_t kViewerPageHeadLength;
extern const char kViewerPageTail[];
extern const std::size_t kViewerPageTailLength;
