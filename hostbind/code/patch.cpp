#include "hostbind/code/patch.h"

#include <windows.h>

#include <cstring>

#include "hostbind/code/image.h"
#include "hostbind/code/scanner.h"
#include "hostbind/code/symbols.h"

namespace {

// Each byte gets its own protection change, restored at once to what it was. Where the change is
// refused (no committed page there, or a view that can never be written) the byte is left alone:
// writing it would fault inside the host.
void write_byte(host_addr address, unsigned char value) {
  DWORD old = 0;
  if (!VirtualProtect(reinterpret_cast<void*>(address), 1, PAGE_EXECUTE_READWRITE, &old)) {
    const unsigned error = static_cast<unsigned>(GetLastError());
    if (tsh_BlPrintf) tsh_BlPrintf("VIDizor | Cannot patch byte at %08x: VirtualProtect failed, error %u", address, error);
    return;
  }
  *reinterpret_cast<volatile unsigned char*>(address) = value;
  VirtualProtect(reinterpret_cast<void*>(address), 1, old, &old);
}

}  // namespace

void tsh_PatchByte(host_addr address, unsigned char value) { write_byte(address, value); }

void tsh_PatchBytes(unsigned int length, host_addr address, unsigned char* source) {
  for (unsigned int i = 0; i < length; ++i) write_byte(address + i, source[i]);
}

void tsh_PatchInt(host_addr address, int value) {
  const unsigned int bits = static_cast<unsigned int>(value);
  for (unsigned int i = 0; i < 4; ++i) write_byte(address + i, static_cast<unsigned char>(bits >> (8 * i)));
}

// A start is tried only when both the N patched bytes and the signature fit inside the image.
// Each search resumes one past the previous match and reads the image as it is then, so later
// tries see the bytes just written and matches may overlap.
int tsh_PatchAllMatches(unsigned int length, char* code, char* mask, char* replacement, bool verbose) {
  const size_t mask_length = strlen(mask);
  size_t width = length > mask_length ? length : mask_length;
  if (width == 0) width = 1;  // a start is still a byte of the image
  if (ImageSize < width) return 0;
  const unsigned char* image = reinterpret_cast<const unsigned char*>(ImageBase);
  const unsigned char* last = image + (ImageSize - width);  // the last start tried
  int count = 0;
  for (const unsigned char* from = image; from <= last; ++from) {
    // The searched range ends where a start past `last` would begin a signature-long window.
    const unsigned char* s = tsh_ScanRange(from, static_cast<size_t>(last - from) + mask_length, code, mask);
    if (!s) break;
    const host_addr at = host_address(s);
    if (verbose) tsh_BlPrintf("VIDizor: Patching call at %08x", at);
    ++count;
    for (unsigned int i = 0; i < length; ++i) write_byte(at + i, static_cast<unsigned char>(replacement[i]));
    from = s;
  }
  return count;
}
