/*
 * Prefixes a file name with the binary or source directory and a slash.
 */
#include "tests/support/paths.h"

std::string bin_path(const std::string& file) { return std::string(ZELVIN_BIN_DIR) + "/" + file; }
std::string source_path(const std::string& file) { return std::string(ZELVIN_SOURCE_DIR) + "/" + file; }
