#include "tracer/attribution/export_names.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "hostbind/memory/host_access.h"
#include "tracer/base/name_text.h"

namespace {

// A name or function index is 16 bits wide in the directory; more entries than that is no table.
constexpr std::uint32_t kMostEntries = 0x10000;
constexpr unsigned kMostSections = 96;   // the format's own limit

struct Section {
  std::uint32_t start;
  std::uint32_t end;
};

// Reads of one image: [rva, rva + size) must lie within the image, and every read is guarded (a
// module may be unloaded or its pages protected while the table is made).
class Image {
 public:
  explicit Image(const void* base) : base_(reinterpret_cast<std::uintptr_t>(base)) {}

  void set_size(std::uint32_t size) { size_ = size; }
  std::uint32_t size() const { return size_; }

  bool within(std::uint32_t rva, std::uint32_t size) const { return rva <= size_ && size <= size_ - rva; }

  bool read(std::uint32_t rva, void* out, std::uint32_t size) const {
    return within(rva, size) && host_read(static_cast<host_addr>(base_ + rva), out, size);
  }
  template <typename T> bool copy(std::uint32_t rva, T* out) const { return read(rva, out, sizeof *out); }
  // Entry `index` of the array of T at `rva`.
  template <typename T> bool entry(std::uint32_t rva, std::uint32_t index, T* out) const {
    return copy(rva + index * sizeof(T), out);
  }

  // The NUL-terminated text at rva, when it ends (its NUL included) within the image; its length.
  const char* text(std::uint32_t rva, std::size_t* length) const {
    if (rva >= size_) return nullptr;
    const char* p = reinterpret_cast<const char*>(base_ + rva);
    if (!host_text_ends(host_address(p), size_ - rva)) return nullptr;
    *length = strnlen(p, size_ - rva);
    return p;
  }

 private:
  std::uintptr_t base_;
  std::uint32_t size_ = 0xFFFFFFFFu;   // the headers' own reads, before the image's size is known
};

bool is_code(const IMAGE_SECTION_HEADER& s) {
  return (s.Characteristics & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE)) != 0;
}

}  // namespace

ExportNames::ExportNames(const void* base) {
  if (!base) return;
  Image image(base);
  IMAGE_DOS_HEADER dos;
  if (!image.copy(0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) return;
  auto nt = static_cast<std::uint32_t>(dos.e_lfanew);
  DWORD signature;
  IMAGE_FILE_HEADER file;
  if (!image.copy(nt, &signature) || signature != IMAGE_NT_SIGNATURE) return;
  if (!image.copy(nt + 4, &file)) return;
  // The optional header must reach the export directory's entry.
  const std::uint32_t optional = nt + 4 + sizeof file;
  const std::uint32_t needed = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + sizeof(IMAGE_DATA_DIRECTORY);
  IMAGE_OPTIONAL_HEADER32 header;
  if (file.SizeOfOptionalHeader < needed || file.NumberOfSections > kMostSections) return;
  std::memset(&header, 0, sizeof header);
  if (!image.read(optional, &header, needed)) return;
  if (header.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC || header.NumberOfRvaAndSizes < 1) return;
  image.set_size(header.SizeOfImage);
  const std::uint32_t sections_at = optional + file.SizeOfOptionalHeader;
  if (!image.within(0, sections_at)) return;

  std::vector<Section> code;
  for (unsigned i = 0; i < file.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER s;
    if (!image.copy(sections_at + i * sizeof s, &s)) return;
    std::uint32_t size = s.Misc.VirtualSize ? s.Misc.VirtualSize : s.SizeOfRawData;
    if (!is_code(s) || s.VirtualAddress >= image.size()) continue;
    code.push_back({s.VirtualAddress, s.VirtualAddress + std::min<std::uint32_t>(size, image.size() - s.VirtualAddress)});
  }
  auto code_section = [&](std::uint32_t rva) -> const Section* {
    for (const Section& s : code)
      if (rva >= s.start && rva < s.end) return &s;
    return nullptr;
  };

  const IMAGE_DATA_DIRECTORY directory = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  IMAGE_EXPORT_DIRECTORY exports;
  if (directory.Size < sizeof exports || !image.within(directory.VirtualAddress, directory.Size)) return;
  if (!image.copy(directory.VirtualAddress, &exports)) return;
  if (exports.NumberOfFunctions > kMostEntries || exports.NumberOfNames > kMostEntries) return;
  if (!image.within(exports.AddressOfFunctions, exports.NumberOfFunctions * sizeof(DWORD)) ||
      !image.within(exports.AddressOfNames, exports.NumberOfNames * sizeof(DWORD)) ||
      !image.within(exports.AddressOfNameOrdinals, exports.NumberOfNames * sizeof(WORD)))
    return;

  for (std::uint32_t i = 0; i < exports.NumberOfNames; ++i) {
    WORD index;
    DWORD rva, name_rva;
    if (!image.entry(exports.AddressOfNameOrdinals, i, &index)) return;   // the module went away
    if (index >= exports.NumberOfFunctions) continue;
    if (!image.entry(exports.AddressOfFunctions, index, &rva) || !image.entry(exports.AddressOfNames, i, &name_rva)) return;
    if (rva - directory.VirtualAddress < directory.Size) continue;   // forwarded: a text, not code
    const Section* section = code_section(rva);
    if (!section) continue;   // outside the image, or not code
    std::size_t length = 0;
    const char* name = image.text(name_rva, &length);
    if (!name || length == 0) continue;
    exports_.push_back({rva, section->end, name, static_cast<std::uint32_t>(length)});
  }
  // The directory lists names in ascending order; of several names of one address the first stays.
  std::stable_sort(exports_.begin(), exports_.end(), [](const Export& a, const Export& b) { return a.rva < b.rva; });
  exports_.erase(std::unique(exports_.begin(), exports_.end(),
                             [](const Export& a, const Export& b) { return a.rva == b.rva; }),
                 exports_.end());
}

bool ExportNames::nearest(std::uint32_t rva, std::string* name, std::uint32_t* delta) const {
  auto it = std::upper_bound(exports_.begin(), exports_.end(), rva,
                             [](std::uint32_t value, const Export& e) { return value < e.rva; });
  if (it == exports_.begin()) return false;
  --it;
  if (rva >= it->section_end) return false;   // past the export's section: another part of the image
  // Checked again as it is read: the module may have gone since the table was made.
  if (!host_text_ends(host_address(it->name), it->length + 1)) return false;
  *name = name_text(it->name, it->length, NameIn::stack_frame);
  *delta = rva - it->rva;
  return true;
}
