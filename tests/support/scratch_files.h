#pragma once
#include <string>

// A directory of the process's own under the system's temporary folder, created if missing:
// "<temp>\<name>_<process id>". Windows path.
std::string scratch_dir(const std::string& name);
// A file's bytes as they are on disk ("" if it cannot be read).
std::string read_file(const std::string& path);
