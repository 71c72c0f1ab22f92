#include "tests/support/scratch_files.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// Removes a directory and everything under it, read-only files too. Wide calls on "\\?\" paths,
// which the ANSI calls (bound to MAX_PATH) cannot reach when a test made a long name.
void remove_tree(const std::wstring& dir) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = dir + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        remove_tree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(h, &data));
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

std::wstring long_path(const std::string& path) {
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(n > 0 ? n - 1 : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], n);
  return L"\\\\?\\" + wide;
}

}  // namespace

ScratchDir::ScratchDir(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // CreateDirectory fails on a name already taken, so a clash only moves on to the next name.
  unsigned long long seed = static_cast<unsigned long long>(now.QuadPart) ^ (GetTickCount64() << 20) ^
                            (static_cast<unsigned long long>(GetCurrentProcessId()) << 40);
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    char unique[17];
    snprintf(unique, sizeof unique, "%016llx", seed + attempt * 0x9e3779b97f4a7c15ull);
    std::string dir = std::string(temp) + name + "_" + unique;
    if (CreateDirectoryA(dir.c_str(), nullptr)) {
      path_ = dir;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a scratch directory for " + name + " (error " +
                           std::to_string(GetLastError()) + ")");
}

ScratchDir::~ScratchDir() { remove_tree(long_path(path_)); }

bool remove_file(const std::string& path) { return DeleteFileW(long_path(path).c_str()) != 0; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
