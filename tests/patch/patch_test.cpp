#include <windows.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hostbind/code/image.h"
#include "hostbind/code/patch.h"
#include "hostbind/code/symbols.h"
#include "tests/support/print_capture.h"

namespace {


// Records the line and whether the announced byte was still unwritten when it was printed.
void announce(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Exactly one argument is read, so the format may hold a single conversion, for a 32-bit
  // address.
  const unsigned at = va_arg(args, unsigned);
  va_end(args);
  char line[64];
  snprintf(line, sizeof line, format, at);
  // The byte is read back from the announced address during the call. 0x90 counts as old because
  // the patterns used with this hook start with it and the replacement that is written starts with
  // 0xCC.
  printed.push_back(std::string(line) + (*reinterpret_cast<unsigned char*>(at) == 0x90 ? " old" : " new"));
}

// A page of its own with a chosen protection, followed by an inaccessible page; optionally the
// scanner's image, ending where the inaccessible page begins.
class Page {
 public:
  explicit Page(DWORD protection, const void* at = nullptr) {
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(const_cast<void*>(at), 2 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // `at` is only a wish: if that range is taken, the page goes wherever the system finds room,
    // and a test that needs the address must check it.
    if (!base_ && at) base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    // Filled while the page is still writable; the protection set below may refuse the write.
    memset(base_, 0x00, 4096);
    DWORD old;
    // Reading or writing one byte past the first page faults here, so an overrun stops the test
    // instead of going unnoticed.
    VirtualProtect(base_ + 4096, 4096, PAGE_NOACCESS, &old);
    VirtualProtect(base_, 4096, protection, &old);
  }
  ~Page() {
    VirtualFree(base_, 0, MEM_RELEASE);
    // The image lies inside the memory just released, so the globals must not keep pointing at it
    // for the next test.
    ImageBase = nullptr;
    ImageSize = 0;
  }
  unsigned char* data() const { return base_; }
  unsigned address(size_t offset = 0) const { return reinterpret_cast<unsigned>(base_ + offset); }
  DWORD protection() const {
    MEMORY_BASIC_INFORMATION info;
    VirtualQuery(base_, &info, sizeof info);
    return info.Protect;
  }
  // The scanner's image: the page's last n bytes, set to `bytes`.
  unsigned char* image_of(const std::vector<unsigned char>& bytes) {
    // Five bytes, for example, start at offset 4091 and end at 4095, directly before the
    // inaccessible page. `bytes` must fit in one page.
    unsigned char* image = base_ + 4096 - bytes.size();
    DWORD old;
    VirtualProtect(base_, 4096, PAGE_READWRITE, &old);
    memcpy(image, bytes.data(), bytes.size());
    // Puts back the protection saved in `old`, so the code under test meets the page as the
    // constructor left it. VirtualProtect needs somewhere to store the previous value, hence `old`
    // again.
    VirtualProtect(base_, 4096, old, &old);
    ImageBase = reinterpret_cast<char*>(image);
    ImageSize = static_cast<unsigned>(bytes.size());
    return image;
  }

 private:
  unsigned char* base_;
};

std::vector<unsigned char> bytes_at(const unsigned char* at, size_t n) { return {at, at + n}; }

class Patch : public testing::Test {
 protected:
  void SetUp() override {
    printed.clear();
    // Also undoes a test that installed another hook, such as announce.
    tsh_BlPrintf = capture_print;
  }
};

struct IntCase {
  int value;
  std::vector<unsigned char> written;
};

TEST_F(Patch, IntIsWrittenLittleEndian) {
  const IntCase cases[] = {
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {-2, {0xFE, 0xFF, 0xFF, 0xFF}},
      {static_cast<int>(0x80000000u), {0x00, 0x00, 0x00, 0x80}},
  };
  for (const auto& c : cases) {
    Page page(PAGE_EXECUTE_READ);
    tsh_PatchInt(page.address(8), c.value);
    // Six bytes from offset 7 cover the four written at 8 to 11 and one neighbour on each side,
    // which must stay zero.
    EXPECT_EQ(bytes_at(page.data() + 7, 6),
              (std::vector<unsigned char>{0x00, c.written[0], c.written[1], c.written[2], c.written[3], 0x00}))
        << c.value;
  }
}

TEST_F(Patch, ByteAndBytesLandInOrder) {
  Page page(PAGE_EXECUTE_READ);
  tsh_PatchByte(page.address(1), 0xC3);
  unsigned char source[] = {0x55, 0x8B, 0xEC};
  tsh_PatchBytes(3, page.address(4), source);
  // The zeros between and after the two writes show that neither touched more than its own bytes:
  // offset 1 for the single byte, 4 to 6 for the three.
  EXPECT_EQ(bytes_at(page.data(), 8), (std::vector<unsigned char>{0x00, 0xC3, 0x00, 0x00, 0x55, 0x8B, 0xEC, 0x00}));
}

TEST_F(Patch, ZeroLengthWritesNothing) {
  Page page(PAGE_READONLY);
  tsh_PatchBytes(0, page.address(0), nullptr);  // the source is never read
  EXPECT_EQ(bytes_at(page.data(), 4), (std::vector<unsigned char>(4, 0x00)));
  EXPECT_EQ(page.protection(), static_cast<DWORD>(PAGE_READONLY));
}

TEST_F(Patch, ProtectionIsTheSameAfterwards) {
  for (DWORD protection : {PAGE_READONLY, PAGE_READWRITE, PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE}) {
    Page page(protection);
    unsigned char source[] = {0xCC, 0xCC};
    tsh_PatchBytes(2, page.address(4094), source);  // the page's last two bytes
    tsh_PatchInt(page.address(0), 1);
    tsh_PatchByte(page.address(100), 0x90);
    // Checked after all three kinds of write, at the end, the start and the middle of the page, so
    // any of them leaving the page changed would show.
    EXPECT_EQ(page.protection(), protection);
    EXPECT_EQ(page.data()[4095], 0xCC);
    EXPECT_EQ(page.data()[0], 0x01);
    EXPECT_EQ(page.data()[100], 0x90);
  }
}

// A page of code whose next page cannot be made writable: either reserved only (nothing there to
// read or write) or a read-only view of a section, which VirtualProtect never lifts.
enum class Beyond { Reserved, ReadOnlyView };

// Places the code page at the end of one 64 KiB granule, so that the page refusing the change
// begins exactly at the next one. Setup can fail, so ready() must be checked before the addresses
// are used.
class UnwritableNeighbour {
 public:
  explicit UnwritableNeighbour(Beyond beyond) {
    constexpr SIZE_T kGranule = 0x10000;   // a view starts on an allocation granule
    char* region = static_cast<char*>(VirtualAlloc(nullptr, 2 * kGranule, MEM_RESERVE, PAGE_NOACCESS));
    if (beyond == Beyond::Reserved) {
      // The granule's last page, at region + 0xF000. Only the first granule is committed below;
      // the second stays reserved.
      code_ = region + kGranule - 4096;
      VirtualAlloc(region, kGranule, MEM_COMMIT, PAGE_EXECUTE_READ);
      release_ = region;
      return;
    }
    // The reservation only served to find two free granules in a row. It has to go before the code
    // and the view can take the same addresses separately; if something else claims one in
    // between, that allocation or mapping fails.
    VirtualFree(region, 0, MEM_RELEASE);
    release_ = static_cast<char*>(VirtualAlloc(region, kGranule, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READ));
    // Backed by the paging file, so its contents start as zeros, which the test relies on. A view
    // of a read-only section cannot be made writable.
    section_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, kGranule, nullptr);
    view_ = MapViewOfFileEx(section_, FILE_MAP_READ, 0, 0, kGranule, region + kGranule);
    code_ = release_ ? release_ + kGranule - 4096 : nullptr;
  }
  ~UnwritableNeighbour() {
    if (view_) UnmapViewOfFile(view_);
    if (section_) CloseHandle(section_);
    VirtualFree(release_, 0, MEM_RELEASE);
  }
  // The reserved variant has no section, so the code page alone decides; with a section the view
  // must have been mapped as well.
  bool ready() const { return code_ && (section_ == nullptr || view_ != nullptr); }
  host_addr end_of_code() const { return host_address(code_ + 4096); }   // first unwritable byte
  bool readable_beyond() const { return view_ != nullptr; }
  // What VirtualProtect reports for the unwritable page, as the patching line must show it.
  unsigned refusal() const {
    DWORD old;
    // Tries the change on one byte and returns the system's own error, so the expected lines need
    // no fixed code for either variant. 0 means the page gave way and is no use for the test.
    if (VirtualProtect(reinterpret_cast<void*>(end_of_code()), 1, PAGE_EXECUTE_READWRITE, &old)) return 0;
    return static_cast<unsigned>(GetLastError());
  }

 private:
  char* release_ = nullptr;
  char* code_ = nullptr;
  HANDLE section_ = nullptr;
  void* view_ = nullptr;
};

std::string refused_line(host_addr at, unsigned error) {
  char line[96];
  snprintf(line, sizeof line, "VIDizor | Cannot patch byte at %08x: VirtualProtect failed, error %u", at, error);
  return line;
}

// Bytes whose protection cannot be lifted are skipped, each with its line; the others are written.
TEST_F(Patch, UnwritableBytesAreSkippedTheRestWritten) {
  for (Beyond beyond : {Beyond::Reserved, Beyond::ReadOnlyView}) {
    SCOPED_TRACE(beyond == Beyond::Reserved ? "reserved page" : "read-only view");
    UnwritableNeighbour pages(beyond);
    ASSERT_TRUE(pages.ready()) << GetLastError();
    const unsigned error = pages.refusal();
    ASSERT_NE(error, 0u) << "the neighbour page must refuse the protection change";
    const host_addr end = pages.end_of_code();
    // Both variants run within one test, so the lines of the first must go before the second is
    // compared.
    printed.clear();

    unsigned char source[] = {0x11, 0x22, 0x33, 0x44};
    // 0x11 and 0x22 land on the last two code bytes; 0x33 and 0x44 are refused at end and end + 1.
    // The int then puts its low byte 0x88 over 0x22 and is refused at end to end + 2, and the
    // single byte is refused at end + 8. That leaves 0x11, 0x88 and six lines in this order.
    tsh_PatchBytes(4, end - 2, source);
    tsh_PatchInt(end - 1, 0x55667788);
    tsh_PatchByte(end + 8, 0x99);
    const unsigned char* code = reinterpret_cast<const unsigned char*>(end);
    EXPECT_EQ(bytes_at(code - 2, 2), (std::vector<unsigned char>{0x11, 0x88}));
    // Reserved memory cannot be read at all, so only the view can show that nothing was written.
    // Twelve bytes reach past end + 8.
    if (pages.readable_beyond()) {
      EXPECT_EQ(bytes_at(code, 12), std::vector<unsigned char>(12, 0x00));
    }
    EXPECT_EQ(printed, (std::vector<std::string>{refused_line(end, error), refused_line(end + 1, error),
                                                 refused_line(end, error), refused_line(end + 1, error),
                                                 refused_line(end + 2, error), refused_line(end + 8, error)}));
  }
}

// One scan: `length` bytes of `replacement` are written at each match of `code` under `mask`,
// where x compares the byte and ? accepts any. `length` is independent of the mask's length, and
// `after` is the whole image afterwards.
struct MatchCase {
  const char* name;
  std::vector<unsigned char> image;
  unsigned length;  // N
  const char* code;
  const char* mask;
  const char* replacement;
  int count;
  std::vector<unsigned char> after;
};

// The scan moves on by one byte after a match and sees what it wrote. In the first case the match
// at 1 writes CC CC, so start 2 reads CC 90 and fails: one match. In "replacement that makes the
// next start match", starts 0 and 1 write 90 90, the second turning offset 2 into 90; start 2 then
// matches and fills offset 3, giving three. Start 3 is not tried, as two bytes would not fit.
const MatchCase kMatchCases[] = {
    {"overlapping tries see the bytes just written", {0x00, 0x90, 0x90, 0x90, 0x00}, 2, "\x90\x90", "xx",
     "\xCC\xCC", 1, {0x00, 0xCC, 0xCC, 0x90, 0x00}},
    {"N = 0 counts every match and writes nothing", {0x00, 0x90, 0x90, 0x90, 0x00}, 0, "\x90\x90", "xx", "", 2,
     {0x00, 0x90, 0x90, 0x90, 0x00}},
    {"match ending on the last byte is patched", {0x00, 0x00, 0x55, 0x8B}, 2, "\x55\x8B", "xx", "\xC3\x90", 1,
     {0x00, 0x00, 0xC3, 0x90}},
    {"patch that would run past the end is not tried", {0x00, 0x00, 0x55, 0x8B}, 3, "\x55\x8B", "xx",
     "\xC3\x90\x90", 0, {0x00, 0x00, 0x55, 0x8B}},
    {"mask that would run past the end is not tried", {0x00, 0x55, 0x8B}, 1, "\x55\x8B\x00", "xx?", "\xC3", 0,
     {0x00, 0x55, 0x8B}},
    {"short patch over a longer mask", {0x55, 0x8B, 0xEC, 0x55, 0x8B, 0xEC}, 1, "\x55\x00\xEC", "x?x", "\xC3", 2,
     {0xC3, 0x8B, 0xEC, 0xC3, 0x8B, 0xEC}},
    {"replacement that makes the next start match", {0x90, 0x90, 0x00, 0x00}, 2, "\x90", "x", "\x90\x90", 3,
     {0x90, 0x90, 0x90, 0x90}},
    {"image no larger than the patch", {0x90, 0x90}, 3, "\x90", "x", "\xCC\xCC\xCC", 0, {0x90, 0x90}},
};

class PatchAll : public Patch, public testing::WithParamInterface<MatchCase> {};

TEST_P(PatchAll, PatchesEveryMatchInOrder) {
  const MatchCase& c = GetParam();
  Page page(PAGE_EXECUTE_READ);
  unsigned char* image = page.image_of(c.image);
  EXPECT_EQ(tsh_PatchAllMatches(c.length, const_cast<char*>(c.code), const_cast<char*>(c.mask),
                                const_cast<char*>(c.replacement), false),
            c.count);
  EXPECT_EQ(bytes_at(image, c.image.size()), c.after);
  EXPECT_EQ(page.protection(), static_cast<DWORD>(PAGE_EXECUTE_READ));
  // The last argument of the call above turns the announcements off, so even cases with matches
  // must print nothing.
  EXPECT_TRUE(printed.empty());
}

INSTANTIATE_TEST_SUITE_P(Patch, PatchAll, testing::ValuesIn(kMatchCases),
                         [](const testing::TestParamInfo<MatchCase>& info) {
                           // Test names may hold only letters, digits and underscores, so "N = 0
                           // counts" becomes "N___0_counts". Case names must still differ after
                           // this.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

TEST_F(Patch, UnrecordedImagePatchesNothing) {
  ImageBase = nullptr;
  ImageSize = 0;
  // An empty mask with length 0 would fit at any position, so 0 shows that the scan never began.
  // The announcements are on so that a match would also leave a line.
  EXPECT_EQ(tsh_PatchAllMatches(0, const_cast<char*>(""), const_cast<char*>(""), const_cast<char*>(""), true), 0);
  EXPECT_TRUE(printed.empty());
}

// Each match is announced before it is written, with the address as eight hex digits: a low
// address shows its leading zeros.
TEST_F(Patch, VerboseLinePerMatchWithLeadingZeros) {
  Page page(PAGE_EXECUTE_READ, reinterpret_cast<void*>(0x00320000));
  unsigned char* image = page.image_of({0x00, 0x90, 0x90, 0x90, 0x00});
  // Guards against the page having been placed elsewhere. At the wished address the image starts
  // at 00320ffb.
  ASSERT_LT(reinterpret_cast<unsigned>(image), 0x10000000u) << "no low address to show leading zeros";
  tsh_BlPrintf = announce;

  // Length 0 writes nothing, so the overlapping starts at image + 1 and image + 2 both match and
  // both bytes still read as old.
  EXPECT_EQ(tsh_PatchAllMatches(0, const_cast<char*>("\x90\x90"), const_cast<char*>("xx"), const_cast<char*>(""), true), 2);
  char first[16], second[16];
  snprintf(first, sizeof first, "%08x", reinterpret_cast<unsigned>(image + 1));
  snprintf(second, sizeof second, "%08x", reinterpret_cast<unsigned>(image + 2));
  ASSERT_EQ(first[0], '0');
  EXPECT_EQ(printed, (std::vector<std::string>{std::string("VIDizor: Patching call at ") + first + " old",
                                               std::string("VIDizor: Patching call at ") + second + " old"}));

  printed.clear();
  // Now the match at image + 1 overwrites image + 2 as well, so the second start no longer
  // matches. The " old" in its line proves that the announcement comes before the write.
  EXPECT_EQ(tsh_PatchAllMatches(2, const_cast<char*>("\x90\x90"), const_cast<char*>("xx"), const_cast<char*>("\xCC\xCC"), true), 1);
  EXPECT_EQ(printed, (std::vector<std::string>{std::string("VIDizor: Patching call at ") + first + " old"}));
}

}  // namespace
