// Replaces one imported function of this program for the lifetime of the object, by rewriting its
// import address table entry: code linked into the program (the hooking engine is) then calls the
// replacement. For making system calls fail on purpose.
#pragma once
#include <windows.h>

class ImportPatch {
 public:
  ImportPatch(const char* module, const char* function, void* replacement);
  ~ImportPatch();
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  // The function the entry held before.
  template <typename Fn>
  Fn original() const {
    return reinterpret_cast<Fn>(original_);
  }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};
