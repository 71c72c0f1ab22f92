#include "tracer/output/files/save_file.h"

#include <windows.h>

namespace {
constexpr std::size_t kBufferBytes = 64 * 1024;

// The target's directory, as GetTempFileNameA wants it: "." for a bare file name.
std::string directory_of(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);   // "C:\name"
  return path.substr(0, slash);
}

// Whether the target's own name is longer than its volume lets a name be. Wine reports such a
// name as "File not found" when the file is finally moved into place, so it is checked first,
// before anything is written.
bool name_too_long(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  int characters = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  char full[MAX_PATH];
  DWORD longest = 255;   // NTFS, FAT's long names and Linux alike, if the volume cannot be asked
  DWORD n = GetFullPathNameA(directory_of(path).c_str(), sizeof full, full, nullptr);
  char root[4] = {0};
  if (n >= 3 && n < sizeof full && full[1] == ':') {
    root[0] = full[0], root[1] = ':', root[2] = '\\';
    DWORD volume_longest = 0;
    if (GetVolumeInformationA(root, nullptr, 0, nullptr, &volume_longest, nullptr, nullptr, 0) && volume_longest)
      longest = volume_longest;
  }
  return static_cast<DWORD>(characters) > longest;
}
}  // namespace

SaveFile::SaveFile(const std::string& path) : path_(path), handle_(INVALID_HANDLE_VALUE) {
  if (name_too_long(path_)) {
    fail(ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  char temp[MAX_PATH];
  // Creates the empty temporary under a name no other file has.
  if (!GetTempFileNameA(directory_of(path_).c_str(), "zlv", 0, temp)) {
    fail(GetLastError());
    return;
  }
  temp_ = temp;
  handle_ = CreateFileA(temp, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    fail(GetLastError());
    return;
  }
  // Until commit the temporary is marked for deletion, so the system removes it when its handle
  // closes however that happens: a save cut off by process exit (which kills the saving thread
  // before any destructor runs) or by TerminateProcess leaves nothing behind. A volume that cannot
  // mark it still gets the save, cleaned up on every path but those.
  marked_ = set_delete_on_close(true);
}

SaveFile::~SaveFile() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  if (!committed_ && !temp_.empty()) DeleteFileA(temp_.c_str());
}

bool SaveFile::set_delete_on_close(bool on) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(on)};
  return SetFileInformationByHandle(handle_, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool SaveFile::fail(unsigned long error) {
  if (!error_) error_ = error ? error : ERROR_GEN_FAILURE;
  return false;
}

bool SaveFile::flush_buffer() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    DWORD chunk = static_cast<DWORD>(buffer_.size() - done);
    DWORD written = 0;
    if (!WriteFile(handle_, buffer_.data() + done, chunk, &written, nullptr)) return fail(GetLastError());
    if (written == 0) return fail(ERROR_DISK_FULL);
    done += written;
  }
  buffer_.clear();
  return true;
}

bool SaveFile::write(const char* text, std::size_t length) {
  if (failed()) return false;
  try {
    if (filter_)
      filter_->append(buffer_, text, length);
    else
      buffer_.append(text, length);
  } catch (...) {
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return buffer_.size() < kBufferBytes || flush_buffer();
}

bool SaveFile::commit() {
  if (failed() || !flush_buffer()) return false;
  if (!FlushFileBuffers(handle_)) return fail(GetLastError());
  if (marked_ && !set_delete_on_close(false)) return fail(GetLastError());
  HANDLE h = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  if (!CloseHandle(h)) return fail(GetLastError());
  // Windows refuses to replace a read-only file, but Wine replaces it: checked here, for both.
  DWORD attributes = GetFileAttributesA(path_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return fail(ERROR_ACCESS_DENIED);
  if (!MoveFileExA(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(GetLastError());
  committed_ = true;
  return true;
}

std::string SaveFile::reason() const {
  char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error_, 0, text,
                           sizeof text, nullptr);
  while (n && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  std::string reason = n ? std::string(text, n) : std::string("unknown error");
  return reason + " (error " + std::to_string(error_) + ")";
}
