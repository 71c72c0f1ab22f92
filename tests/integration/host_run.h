#pragma once
// Runs the stand-in host with the real plug-in, and reads what it printed.
#include <map>
#include <string>
#include <vector>

#include "tests/support/host/host_run.h"

std::string plugin_path();
// `options` go before the script; the plug-in is loaded with --plugin unless `load` is false.
// Standard output holds the plug-in's debug and detach lines.
HostRun run_host(const std::string& script, const std::vector<std::string>& options = {}, bool load = true);

// The value that the script printed as "<key>=<value>" on a console line of its own.
std::string echoed(const HostRun& run, const std::string& key);

// Matches `actual` against templates in which {NAME} stands for a "0x" + eight-hex-digit
// address: the first occurrence binds the name, later ones must repeat the value. Names bound
// in `bound` beforehand must match as given. Returns "" or a description of the first mismatch.
std::string match_lines(const std::vector<std::string>& actual, const std::vector<std::string>& templates,
                        std::map<std::string, std::string> bound = {});

// A path as a quoted string of the host's script (its backslashes doubled).
std::string script_text(const std::string& path);
// `text` cut at every `sep`: n separators give n + 1 parts.
std::vector<std::string> split(const std::string& text, char sep);

extern const char* const kDetachLines;   // the two detach lines with tracing off
