// Frames named by the nearest export of their module's code: a real module's exports (the fixture
// DLL, kernel32 for a thread's start), a module without exports, and images laid out by hand in
// memory, whole and broken in each way the export table can be, none of which may crash the read.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/paths.h"
#include "tracer/attribution/frames/export_names.h"
#include "tracer/attribution/frames/site_names.h"

namespace {

std::string named(const ExportNames& exports, std::uint32_t rva) {
  std::string name;
  std::uint32_t delta = 0;
  if (!exports.nearest(rva, &name, &delta)) return "-";
  char tail[16] = "";
  if (delta) std::snprintf(tail, sizeof tail, "+0x%x", delta);
  return name + tail;
}

// An image as a loader lays one out, in memory of its own: headers, three sections (.text and
// .text2 code, .data between them), an export directory inside .text. Past its 0x4000 bytes the
// memory is reserved, never committed, so a read that runs off the image's end faults.
class FakeImage {
 public:
  static constexpr std::uint32_t kSize = 0x4000;
  static constexpr std::uint32_t kNt = 0x40;
  static constexpr std::uint32_t kOptional = kNt + 4 + sizeof(IMAGE_FILE_HEADER);
  static constexpr std::uint32_t kSections = kOptional + sizeof(IMAGE_OPTIONAL_HEADER32);
  static constexpr std::uint32_t kDirectory = 0x1800;

  FakeImage() {
    base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * kSize, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(base_, kSize, MEM_COMMIT, PAGE_READWRITE);
    put16(0, IMAGE_DOS_SIGNATURE);
    put32(offsetof(IMAGE_DOS_HEADER, e_lfanew), kNt);
    put32(kNt, IMAGE_NT_SIGNATURE);
    put16(kNt + 4 + offsetof(IMAGE_FILE_HEADER, Machine), IMAGE_FILE_MACHINE_I386);
    put16(kNt + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 3);
    put16(kNt + 4 + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), sizeof(IMAGE_OPTIONAL_HEADER32));
    put16(optional(offsetof(IMAGE_OPTIONAL_HEADER32, Magic)), IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    put32(optional(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage)), kSize);
    put32(optional(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes)), 16);
    put32(optional(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory)), kDirectory);
    put32(optional(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 4), 0x200);
    const DWORD code = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
    section(0, ".text", 0x1000, code);
    section(1, ".data", 0x2000, IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE);
    section(2, ".text2", 0x3000, code);

    // (name's rva, function's rva, index into the functions): every way an entry can be kept or left out.
    struct Entry {
      const char* name;
      std::uint32_t name_rva;
      std::uint32_t rva;
    };
    const Entry entries[] = {
        {"alpha", 0, 0x1100},
        {"beta", 0, 0x1200},
        {"fwd", 0, kDirectory + 0x40},   // forwarded: its "function" is a text in the directory
        {"datum", 0, 0x2100},            // data
        {"far", 0, 0x5000},              // outside the image
        {nullptr, 0x9000, 0x1300},       // its name outside the image
        {nullptr, kSize - 4, 0x1400},    // its name runs off the image's end
        {"odd name!x", 0, 0x1500},       // a name that must be escaped in a frame
        {"gamma", 0, 0x3100},
        {"also_alpha", 0, 0x1100},       // a second name of alpha's address
        {"noindex", 0, 0x1600},          // its index lies past the functions (set below)
    };
    const std::uint32_t n = sizeof entries / sizeof entries[0];
    const std::uint32_t functions = kDirectory + 0x80, names = functions + 4 * n, ordinals = names + 4 * n;
    std::uint32_t text = ordinals + 2 * n;
    put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions), n);
    put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), n);
    put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfFunctions), functions);
    put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames), names);
    put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNameOrdinals), ordinals);
    std::memcpy(base_ + kDirectory + 0x40, "KERNEL32.GetTickCount", 22);
    std::memset(base_ + kSize - 4, 'a', 4);
    for (std::uint32_t i = 0; i < n; ++i) {
      put32(functions + 4 * i, entries[i].rva);
      put16(ordinals + 2 * i, std::strcmp(entries[i].name ? entries[i].name : "", "noindex") ? i : n + 5);
      std::uint32_t at = entries[i].name_rva;
      if (entries[i].name) {
        at = text;
        std::memcpy(base_ + text, entries[i].name, std::strlen(entries[i].name) + 1);
        text += static_cast<std::uint32_t>(std::strlen(entries[i].name)) + 1;
      }
      put32(names + 4 * i, at);
    }
  }
  ~FakeImage() { VirtualFree(base_, 0, MEM_RELEASE); }

  const void* base() const { return base_; }
  static std::uint32_t optional(std::size_t field) { return kOptional + static_cast<std::uint32_t>(field); }
  void put16(std::uint32_t at, std::uint16_t v) { std::memcpy(base_ + at, &v, sizeof v); }
  void put32(std::uint32_t at, std::uint32_t v) { std::memcpy(base_ + at, &v, sizeof v); }
  void unreadable(std::uint32_t page) {
    DWORD old;
    VirtualProtect(base_ + page, 0x1000, PAGE_NOACCESS, &old);
  }

 private:
  void section(unsigned i, const char* name, std::uint32_t rva, DWORD characteristics) {
    std::uint32_t at = kSections + i * sizeof(IMAGE_SECTION_HEADER);
    std::memcpy(base_ + at, name, std::strlen(name));
    put32(at + offsetof(IMAGE_SECTION_HEADER, Misc.VirtualSize), 0x1000);
    put32(at + offsetof(IMAGE_SECTION_HEADER, VirtualAddress), rva);
    put32(at + offsetof(IMAGE_SECTION_HEADER, SizeOfRawData), 0x1000);
    put32(at + offsetof(IMAGE_SECTION_HEADER, Characteristics), characteristics);
  }

  unsigned char* base_;
};

TEST(ExportNames, EachFrameByTheNearestExportOfItsOwnCodeSection) {
  FakeImage image;
  ExportNames exports(image.base());
  const struct {
    std::uint32_t rva;
    const char* named;
  } cases[] = {
      {0x1100, "alpha"},            // at the export (the first of its names)
      {0x1150, "alpha+0x50"},
      {0x1200, "beta"},
      {0x1300, "beta+0x100"},       // an entry whose name is outside the image names nothing
      {0x1400, "beta+0x200"},       // nor one whose name runs off the image's end
      {0x1500, "odd\\x20name\\x21x"},
      {0x1600, "odd\\x20name\\x21x+0x100"},   // nor one whose index lies past the functions
      {FakeImage::kDirectory + 0x40, "odd\\x20name\\x21x+0x340"},   // nor a forwarder
      {0x1000, "-"},                // below the first export of the section
      {0x10ff, "-"},
      {0x2100, "-"},                // data, though exported
      {0x3000, "-"},                // a section whose only export lies above: beta is another's
      {0x3100, "gamma"},
      {0x3fff, "gamma+0xeff"},
      {0x4000, "-"},                // past the image
      {0x5000, "-"},
  };
  for (const auto& c : cases) EXPECT_EQ(named(exports, c.rva), c.named) << std::hex << c.rva;
  EXPECT_EQ(exports.size(), 4u);   // alpha, beta, odd name, gamma
}

TEST(ExportNames, HeadersOrDirectoryUnreadableOrMalformedGiveNoExports) {
  using Break = std::function<void(FakeImage&)>;
  const struct {
    const char* what;
    Break apply;
  } cases[] = {
      {"no MZ", [](FakeImage& i) { i.put16(0, 0); }},
      {"no PE signature", [](FakeImage& i) { i.put32(FakeImage::kNt, 0x00454e); }},
      {"e_lfanew far away", [](FakeImage& i) { i.put32(offsetof(IMAGE_DOS_HEADER, e_lfanew), 0x7ffffff0); }},
      {"e_lfanew negative", [](FakeImage& i) { i.put32(offsetof(IMAGE_DOS_HEADER, e_lfanew), 0x80000000u); }},
      {"optional header too short",
       [](FakeImage& i) { i.put16(FakeImage::kNt + 4 + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), 8); }},
      {"a 64-bit image", [](FakeImage& i) { i.put16(FakeImage::optional(offsetof(IMAGE_OPTIONAL_HEADER32, Magic)), 0x20b); }},
      {"no data directories",
       [](FakeImage& i) { i.put32(FakeImage::optional(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes)), 0); }},
      {"more sections than the format allows",
       [](FakeImage& i) { i.put16(FakeImage::kNt + 4 + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 200); }},
      {"the image's size below its directory",
       [](FakeImage& i) { i.put32(FakeImage::optional(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage)), 0x100); }},
      {"the directory runs off the image",
       [](FakeImage& i) { i.put32(FakeImage::optional(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory)), 0x3ff0); }},
      {"a directory too small",
       [](FakeImage& i) { i.put32(FakeImage::optional(offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 4), 8); }},
      {"names beyond counting",
       [](FakeImage& i) { i.put32(FakeImage::kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), 0x7fffffff); }},
      {"functions beyond counting",
       [](FakeImage& i) {
         i.put32(FakeImage::kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions), 0x40000000);
       }},
      {"the names' array runs off the image",
       [](FakeImage& i) { i.put32(FakeImage::kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames), 0x3ffc); }},
      {"the functions' array outside the image",
       [](FakeImage& i) {
         i.put32(FakeImage::kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfFunctions), 0xfffffff0);
       }},
      {"the headers unreadable", [](FakeImage& i) { i.unreadable(0); }},
      {"the directory unreadable", [](FakeImage& i) { i.unreadable(0x1000); }},
  };
  {
    FakeImage whole;
    ASSERT_EQ(ExportNames(whole.base()).size(), 4u);
  }
  for (const auto& c : cases) {
    FakeImage image;
    c.apply(image);
    ExportNames exports(image.base());
    EXPECT_EQ(exports.size(), 0u) << c.what;
    EXPECT_EQ(named(exports, 0x1100), "-") << c.what;
  }
  EXPECT_EQ(ExportNames(nullptr).size(), 0u);
}

// The fixture DLL's exports by the names the loader knows, its other code and data by offset; a
// module that exports nothing by offset; the start of a thread by kernel32's export.
TEST(ExportNames, FramesOfLoadedModules) {
  HMODULE fixture = LoadLibraryA(bin_path("export_fixture.dll").c_str());
  ASSERT_NE(fixture, nullptr) << bin_path("export_fixture.dll");
  auto at = [&](const char* name) { return reinterpret_cast<const char*>(GetProcAddress(fixture, name)); };
  auto offset = [](const void* p, const void* base) {
    char text[32];
    std::snprintf(text, sizeof text, "+0x%x",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(base)));
    return std::string(text);
  };
  const char* first = at("fixture_first");
  const char* second = at("fixture_second");
  const void* below = *reinterpret_cast<void* const*>(at("fixture_below"));
  const char* datum = at("fixture_datum");
  ASSERT_TRUE(first && second && below && datum);
  ASSERT_LT(below, static_cast<const void*>(first < second ? first : second));

  HMODULE self = GetModuleHandleW(nullptr);
  const void* own_code = reinterpret_cast<const void*>(&named);
  const char* thread_start = reinterpret_cast<const char*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                                          "BaseThreadInitThunk"));
  ASSERT_NE(thread_start, nullptr);

  SiteNames sites;
  EXPECT_EQ(sites.name(first), "export_fixture.dll!fixture_first");
  EXPECT_EQ(sites.name(first + 3), "export_fixture.dll!fixture_first+0x3");
  EXPECT_EQ(sites.name(second + 2), "export_fixture.dll!fixture_second+0x2");
  EXPECT_EQ(sites.name(below), "export_fixture.dll" + offset(below, fixture));
  EXPECT_EQ(sites.name(datum), "export_fixture.dll" + offset(datum, fixture));
  EXPECT_EQ(sites.name(own_code), "attribution_test.exe" + offset(own_code, self));
  EXPECT_EQ(sites.name(thread_start + 0x10), "kernel32.dll!BaseThreadInitThunk+0x10");
  FreeLibrary(fixture);
}

}  // namespace
