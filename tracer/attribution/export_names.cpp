#include "tracer/attribution/export_names.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "tracer/base/mapped_text.h"
#include "tracer/base/name_text.h"

namespace {

// A name or function index is 16 bits wide in the directory; more entries than that is no table.
constexpr std::uint32_t kMostEntries = 0x10000;
constexpr unsigned kMostSections = 96;   // the format's own limit

struct Section {
  std::uint32_t start;
  std::uint32_t end;
};

// Reads of one image: [rva, rva + size) must lie within the image and in readable memory.
class Image {
 public:
  explicit Image(const void* base) : base_(reinterpret_cast<std::uintptr_t>(base)) {}

  void set_size(std::uint32_t size) { size_ = size; }
  std::uint32_t size() const { return size_; }

  bool within(std::uint32_t rva, std::uint32_t size) const { return rva <= size_ && size <= size_ - rva; }

  const void* at(std::uint32_t rva, std::uint32_t size) {
    if (!within(rva, size)) return nullptr;
    const void* p = reinterpret_cast<const void*>(base_ + rva);
    return memory_.range(p, size) ? p : nullptr;
  }

  template <typename T> bool copy(std::uint32_t rva, T* out) {
    const void* p = at(rva, sizeof *out);
    if (p) std::memcpy(out, p, sizeof *out);
    return p != nullptr;
  }

  // The NUL-terminated text at rva, when it ends (its NUL included) within the image; its length.
  const char* text(std::uint32_t rva, std::size_t* length) {
    if (rva >= size_) return nullptr;
    const char* p = reinterpret_cast<const char*>(base_ + rva);
    if (!memory_.text(p)) return nullptr;
    *length = strnlen(p, size_ - rva);
    return *length < size_ - rva ? p : nullptr;
  }

 private:
  std::uintptr_t base_;
  std::uint32_t size_ = 0xFFFFFFFFu;   // the headers' own reads, before the image's size is known
  ReadableMemory memory_;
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
  const void* header_at = image.at(optional, needed);
  if (!header_at) return;
  std::memset(&header, 0, sizeof header);
  std::memcpy(&header, header_at, needed);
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
  const auto* functions = static_cast<const DWORD*>(
      image.at(exports.AddressOfFunctions, exports.NumberOfFunctions * sizeof(DWORD)));
  const auto* names = static_cast<const DWORD*>(image.at(exports.AddressOfNames, exports.NumberOfNames * sizeof(DWORD)));
  const auto* ordinals = static_cast<const WORD*>(
      image.at(exports.AddressOfNameOrdinals, exports.NumberOfNames * sizeof(WORD)));
  if (!functions || !names || !ordinals) return;

  for (std::uint32_t i = 0; i < exports.NumberOfNames; ++i) {
    WORD index;
    DWORD rva, name_rva;
    std::memcpy(&index, ordinals + i, sizeof index);   // the directory promises no alignment
    if (index >= exports.NumberOfFunctions) continue;
    std::memcpy(&rva, functions + index, sizeof rva);
    std::memcpy(&name_rva, names + i, sizeof name_rva);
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
  if (!readable_range(it->name, it->length)) return false;
  *name = name_text(it->name, it->length, NameIn::stack_frame);
  *delta = rva - it->rva;
  return true;
}
