#pragma once
#include <string>

// A directory of this run's own under the system's temporary folder, "<temp>\<name>_<unique>":
// made when constructed under a name no other directory there has (Wine hands process ids out
// again, so they cannot name it), and removed with all it holds when destroyed, however the test
// ends. Windows paths.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // "<path>\<name>".
  std::string file(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

// Deletes a file, however long its path (DeleteFileA stops at MAX_PATH characters).
bool remove_file(const std::string& path);
// A file's bytes as they are on disk ("" if it cannot be read).
std::string read_file(const std::string& path);
