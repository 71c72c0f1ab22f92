#pragma once
// Readable pages with an inaccessible page on each side: a scan that strays outside its image
// faults instead of passing by luck.
#include <windows.h>

#include <cstddef>

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t pages) : pages_(pages) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    page_ = si.dwPageSize;
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, (pages_ + 2) * page_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    DWORD old;
    VirtualProtect(base_ + page_, pages_ * page_, PAGE_READWRITE, &old);
  }
  ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  size_t capacity() const { return pages_ * page_; }
  // An n-byte image right after the leading guard page.
  unsigned char* at_start() const { return base_ + page_; }
  // An n-byte image whose last byte is followed by the trailing guard page.
  unsigned char* ending_at_guard(size_t n) const { return base_ + page_ + capacity() - n; }

 private:
  size_t pages_;
  size_t page_ = 4096;
  unsigned char* base_ = nullptr;
};
