#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostbind/code/image.h"
#include "hostbind/code/scanner.h"
#include "tests/scanner/guarded_buffer.h"

namespace {

// Points the scanner's image at test bytes for the lifetime of the object.
class ImageScope {
 public:
  // The old values are saved in the initializers, before the body overwrites them, so nested
  // scopes unwind correctly. The const_cast only fits ImageBase's type.
  ImageScope(const unsigned char* base, size_t size) : old_base_(ImageBase), old_size_(ImageSize) {
    ImageBase = reinterpret_cast<char*>(const_cast<unsigned char*>(base));
    ImageSize = static_cast<unsigned int>(size);
  }
  ~ImageScope() {
    ImageBase = old_base_;
    ImageSize = old_size_;
  }

 private:
  char* old_base_;
  unsigned int old_size_;
};

// Negative, so it can't be confused with a match at offset 0.
constexpr long kNone = -1;

// Offset of tsh_ScanFunctionHex's result within the image, or kNone.
long scan_hex(const std::vector<unsigned char>& bytes, const char* pattern, GuardedBuffer& buffer) {
  // The image is pushed against the trailing guard page, so a read past its end faults in every
  // table case. The bytes must fit the buffer's capacity.
  unsigned char* image = buffer.ending_at_guard(bytes.size());
  if (!bytes.empty()) memcpy(image, bytes.data(), bytes.size());
  ImageScope scope(image, bytes.size());
  char* found = tsh_ScanFunctionHex(pattern);
  return found ? static_cast<long>(found - reinterpret_cast<char*>(image)) : kNone;
}

// The name also becomes part of the test's name, so names must still differ once everything but
// letters and digits is replaced by '_'.
struct HexCase {
  const char* name;
  std::vector<unsigned char> image;
  const char* pattern;
  long expected;
};

// The odder rows fix how text becomes bytes. "55  8B" means 55 00 8B, so the 55 FF 8B at offset 0
// is passed over and offset 3 is found. "8B,EC" is one token whose last two digits are EC, hence
// offset 1. A wildcard still needs a byte to cover: "? 8B EC ?" is four bytes long and can't fit
// an image of three.
const HexCase kHexCases[] = {
    {"lower case", {0xCC, 0x56, 0x8B, 0xF1, 0x83, 0x4E, 0x18, 0x08, 0xCC}, "56 8b f1 83 4e 18 08", 1},
    {"upper case", {0xCC, 0x56, 0x8B, 0xF1, 0x83, 0x4E, 0x18, 0x08, 0xCC}, "56 8B F1 83 4E 18 08", 1},
    {"match at the first byte", {0x55, 0x8B, 0xEC, 0x90, 0x90}, "55 8B EC", 0},
    {"match ending on the last byte", {0x90, 0x90, 0x55, 0x8B, 0xEC}, "55 8B EC", 2},
    {"one-byte match on the last byte", {0x90, 0x90, 0x90, 0xC3}, "C3", 3},
    {"signature as long as the image", {0x55, 0x8B, 0xEC}, "55 8B EC", 0},
    {"signature longer than the image", {0x55, 0x8B}, "55 8B EC", kNone},
    {"absent", {0x55, 0x8B, 0xEB, 0x55, 0x8C, 0xEC}, "55 8B EC", kNone},
    {"two matches: the lower wins", {0x90, 0x55, 0x8B, 0x90, 0x55, 0x8B}, "55 8B", 1},
    {"partial match just before the real one", {0x55, 0x8B, 0x55, 0x8B, 0xEC}, "55 8B EC", 2},
    {"wildcard over 00", {0x55, 0x00, 0x8B}, "55 ? 8B", 0},
    {"wildcard over FF", {0x55, 0xFF, 0x8B}, "55 ? 8B", 0},
    {"?? is one wildcard byte", {0x55, 0xFF, 0x8B}, "55 ?? 8B", 0},
    {"A? is a whole-byte wildcard", {0x55, 0x3C, 0x8B}, "55 A? 8B", 0},
    {"?A is a whole-byte wildcard", {0x55, 0x3C, 0x8B}, "55 ?A 8B", 0},
    {"leading and trailing wildcards", {0x8B, 0xEC, 0x11}, "? 8B EC ?", kNone},
    {"leading and trailing wildcards fit", {0x01, 0x8B, 0xEC, 0x11}, "? 8B EC ?", 0},
    {"two blanks add a 00 byte", {0x55, 0xFF, 0x8B, 0x55, 0x00, 0x8B}, "55  8B", 3},
    {"trailing blank needs a 00 after", {0x55, 0x8B, 0x01, 0x55, 0x8B, 0x00}, "55 8B ", 3},
    {"trailing blank at the image end", {0x90, 0x55, 0x8B}, "55 8B ", kNone},
    {"leading blank needs a 00 before", {0x01, 0x55, 0x00, 0x55}, " 55", 2},
    {"empty text names the byte 00", {0x90, 0x90, 0x00}, "", 2},
    {"empty text without a 00", {0x90, 0x90}, "", kNone},
    {"a token keeps its last two digits", {0x12, 0x23}, "123", 1},
    {"a one-digit token", {0xA0, 0x0A}, "A", 1},
    {"other characters are ignored: 8B,EC is EC", {0x8B, 0xEC}, "8B,EC", 1},
    {"0x8B names 8B", {0x90, 0x8B}, "0x8B", 1},
    {"a tab is not a blank", {0x8B, 0xEC}, "8B\tEC", 1},
    {"literal 00 inside the signature", {0x55, 0x01, 0x8B, 0x55, 0x00, 0x8B}, "55 00 8B", 3},
};

class HexPattern : public testing::TestWithParam<HexCase> {};

TEST_P(HexPattern, FindsTheLowestMatch) {
  GuardedBuffer buffer(1);
  EXPECT_EQ(scan_hex(GetParam().image, GetParam().pattern, buffer), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Scanner, HexPattern, testing::ValuesIn(kHexCases),
                         [](const testing::TestParamInfo<HexCase>& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores. The cast
                           // keeps isalnum's argument in its valid range for characters above 127.
                           for (const char* c = info.param.name; *c; ++c)
                             name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// With no image recorded even the empty mask finds nothing, although it matches at the base of a
// real image.
TEST(Scanner, UnrecordedImageFindsNothing) {
  ImageScope scope(nullptr, 0);
  EXPECT_EQ(tsh_ScanFunctionHex("00"), nullptr);
  EXPECT_EQ(tsh_ScanFunctionCode("", ""), nullptr);
}

// An empty mask asks for no bytes, so the first possible start already satisfies it.
TEST(Scanner, EmptyMaskMatchesAtTheImageBase) {
  const unsigned char image[] = {0x90, 0x90};
  ImageScope scope(image, sizeof image);
  EXPECT_EQ(tsh_ScanFunctionCode("", ""), reinterpret_cast<const char*>(image));
}

// With "x.x" the 42 between 55 and 8B is skipped, giving offset 1; with "xxx" the code's 00 is
// compared with 42 and fails.
TEST(Scanner, EveryMaskLetterButXAcceptsAnyByte) {
  const unsigned char image[] = {0x90, 0x55, 0x42, 0x8B};
  ImageScope scope(image, sizeof image);
  EXPECT_EQ(tsh_ScanFunctionCode("\x55\x00\x8B", "x.x"), reinterpret_cast<const char*>(image + 1));
  EXPECT_EQ(tsh_ScanFunctionCode("\x55\x00\x8B", "xxx"), nullptr);
}

// Taken as a C string, this code would have length 0. The mask makes it three bytes: offset 0
// fails on the 01 at its second byte, offset 1 on its first, and offset 2 matches.
TEST(Scanner, ZeroCodeBytesAreMatchedUpToTheMaskLength) {
  const unsigned char image[] = {0x00, 0x01, 0x00, 0x00, 0x00};
  ImageScope scope(image, sizeof image);
  EXPECT_EQ(tsh_ScanFunctionCode("\x00\x00\x00", "xxx"), reinterpret_cast<const char*>(image + 2));
}

// The function gets a bare pointer and no size, so its caller must make sure that as many bytes as
// the mask is long can be read.
TEST(Scanner, MatchesAtFollowsTheMask) {
  const unsigned char bytes[] = {0x55, 0x77, 0x8B};
  EXPECT_TRUE(tsh_MatchesAt(bytes, "\x55\x00\x8B", "x?x"));
  EXPECT_FALSE(tsh_MatchesAt(bytes, "\x55\x00\x8B", "xxx"));
  EXPECT_TRUE(tsh_MatchesAt(bytes, "", ""));
}

// A signature that ends on the image's last byte, with the next page inaccessible: found, and
// the search reads nothing past the end (a stray read would fault here).
TEST(Scanner, MatchOnTheLastByteBeforeAnInaccessiblePage) {
  // The image fills every accessible page, so it touches both guard pages at once.
  GuardedBuffer buffer(4);
  const size_t size = buffer.capacity();
  unsigned char* image = buffer.at_start();
  // The filler byte doesn't occur in the signature, so the copy at the very end is the only match.
  memset(image, 0x90, size);
  const unsigned char sig[] = {0x83, 0x61, 0x18, 0xF7, 0x8B, 0x51, 0x2C};
  memcpy(image + size - sizeof sig, sig, sizeof sig);
  ImageScope scope(image, size);
  EXPECT_EQ(tsh_ScanFunctionHex("83 61 18 f7 8b 51 2c"), reinterpret_cast<char*>(image + size - sizeof sig));
  // One byte longer than what is left: the first seven bytes match, but the eighth would lie in
  // the guard page, so this start must be ruled out without reading it.
  EXPECT_EQ(tsh_ScanFunctionHex("83 61 18 f7 8b 51 2c 00"), nullptr);
}

// The bytes of a signature at a known place in this test's own executable image.
const unsigned char kImageMarker[] = {0x3E, 0xA7, 0x19, 0xD5, 0x62, 0xB0, 0x4C, 0xE1,
                                      0x7F, 0x0D, 0x93, 0x28, 0xC6, 0x5A, 0xF4, 0x81};

// tsh_RecordImage sets the globals itself, so they are saved and restored by hand here. The checks
// are EXPECTs, which carry on after a failure and so always reach the restore. The marker bytes
// must occur nowhere lower in the executable, since the lowest match is the one returned; the
// pattern is stored as text and doesn't count as a copy.
TEST(Image, RecordsTheExecutablesBoundsAndScansThem) {
  char* old_base = ImageBase;
  unsigned int old_size = ImageSize;
  tsh_RecordImage();
  char* exe = reinterpret_cast<char*>(GetModuleHandleA(nullptr));
  EXPECT_EQ(ImageBase, exe);
  const char* marker = reinterpret_cast<const char*>(kImageMarker);
  EXPECT_GT(ImageBase + ImageSize, marker + sizeof kImageMarker);
  EXPECT_EQ(tsh_ScanFunctionHex("3E A7 19 D5 62 B0 4C E1 7F 0D 93 28 C6 5A F4 81"), marker);
  ImageBase = old_base;
  ImageSize = old_size;
}

}  // namespace
