#pragma once
#include <string>

// Where the build put its products, as Windows paths a Wine process can open.
std::string bin_path(const std::string& file);      // e.g. bin_path("Zelvin.dll")
std::string source_path(const std::string& file);   // a file of the source tree
