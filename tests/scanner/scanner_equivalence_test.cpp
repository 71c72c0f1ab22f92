// The fast search must give exactly the byte-by-byte rule's result. Random images and signatures
// (fixed seed) built to hit what a candidate filter can get wrong: wildcards at either end, zero
// bytes, overlapping and partial matches, floods of one fixed byte, matches at the first and
// last start, and images that touch an inaccessible page on either side.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hostbind/code/image.h"
#include "hostbind/code/scan_reference.h"
#include "hostbind/code/scanner.h"
#include "tests/scanner/guarded_buffer.h"

namespace {

// code and mask have the same length, and the mask's length is the one that counts: code may hold
// zero bytes, fixed or under a wildcard, so only the mask tells 00 from "any byte".
struct Signature {
  std::string code, mask;
};

class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Uniform over 0 to n - 1. n must be at least 1, since n - 1 would wrap for 0.
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }
  bool chance(unsigned percent) { return below(100) < percent; }

  // A small alphabet makes partial matches common; the full range exercises every lane value.
  unsigned char byte(bool small_alphabet) {
    static const unsigned char alphabet[] = {0x00, 0x55, 0x8B, 0xEC, 0x90, 0xFF, 0x4E};
    return small_alphabet ? alphabet[below(sizeof alphabet)] : static_cast<unsigned char>(below(256));
  }

  Signature signature(bool small_alphabet) {
    Signature s;
    // One signature in five draws its length from 1 to 48, the others from 1 to 12.
    const unsigned length = 1 + below(chance(20) ? 48 : 12);
    const unsigned wildcard_percent = below(4) * 20;
    for (unsigned k = 0; k < length; ++k) {
      const bool wild = chance(wildcard_percent);
      s.code += wild ? '\0' : static_cast<char>(chance(10) ? 0 : byte(small_alphabet));
      s.mask += wild ? '?' : 'x';
    }
    // The ends are made wild separately because a filter that keys on the first or last byte has
    // nothing to look for there. A signature may still come out with no fixed byte at all, so
    // users of the fixed positions check for that.
    if (length > 2 && chance(25)) s.mask.front() = '?', s.code.front() = 0;
    if (length > 2 && chance(25)) s.mask.back() = '?', s.code.back() = 0;
    return s;
  }

  // Writes a full match at the offset; the caller ensures that at + the mask's length stays within
  // the image. Wildcard positions get random bytes, so the copy is found only if they are really
  // ignored.
  void plant(std::vector<unsigned char>& image, size_t at, const Signature& s) {
    for (size_t k = 0; k < s.mask.size(); ++k)
      image[at + k] = s.mask[k] == 'x' ? static_cast<unsigned char>(s.code[k]) : byte(false);
  }

  std::vector<unsigned char> image(const Signature& s, size_t max_size) {
    const bool small_alphabet = chance(50);
    // Sizes run from 0 to max_size; an empty image needs both a draw of 0 and the 5 percent case.
    std::vector<unsigned char> image(below(static_cast<unsigned>(max_size)) + (chance(5) ? 0 : 1));
    for (auto& b : image) b = byte(small_alphabet);
    const size_t length = s.mask.size();
    // An image shorter than the signature is kept as a no-match case; going on would wrap the
    // subtraction below.
    if (image.size() < length) return image;
    const size_t last = image.size() - length;

    std::vector<size_t> fixed;
    for (size_t k = 0; k < length; ++k)
      if (s.mask[k] == 'x') fixed.push_back(k);
    if (!fixed.empty() && chance(20)) {  // flood one fixed byte (the anchor, sooner or later)
      const unsigned char flood = static_cast<unsigned char>(s.code[fixed[below(fixed.size())]]);
      for (auto& b : image)
        if (chance(90)) b = flood;
    }
    if (!fixed.empty() && chance(40)) {  // near misses: the signature with one fixed byte wrong
      for (unsigned n = below(8); n-- > 0;) {
        const size_t at = below(static_cast<unsigned>(last + 1));
        plant(image, at, s);
        // The XOR value is 1 to 255, never 0, so the chosen fixed byte is sure to differ from the
        // signature's.
        image[at + fixed[below(fixed.size())]] ^= static_cast<unsigned char>(1 + below(255));
      }
    }
    // Real copies go in last, so that no flood or near miss damages them. Overlapping copies may
    // still overwrite each other, which is why the generator reports no expected offset and leaves
    // that to the reference search.
    switch (below(5)) {
      case 0: plant(image, 0, s); break;
      case 1: plant(image, last, s); break;
      case 2: plant(image, below(static_cast<unsigned>(last + 1)), s); break;
      case 3:  // overlapping copies
        for (size_t at = below(static_cast<unsigned>(last + 1)), step = 1 + below(3); at <= last && chance(80);
             at += step)
          plant(image, at, s);
        break;
      default: break;  // maybe absent
    }
    return image;
  }

  std::string pattern_text(const Signature& s) {
    // Lower-case digits, then the same sixteen with capitals: for 0x8B the low digit is index 11,
    // 'b', or 11 + 16 = 27, 'B'.
    static const char hex[] = "0123456789abcdef0123456789ABCDEF";
    std::string text;
    for (size_t k = 0; k < s.mask.size(); ++k) {
      // Exactly one blank between tokens and none at the ends, because an extra blank would name a
      // further 00 byte.
      if (k) text += ' ';
      if (s.mask[k] != 'x') {
        text += chance(50) ? "?" : "??";
        continue;
      }
      const unsigned char b = static_cast<unsigned char>(s.code[k]);
      const unsigned upper = chance(50) ? 16 : 0;
      text += hex[(b >> 4) + upper];
      text += hex[(b & 15) + upper];
    }
    return text;
  }

 private:
  std::mt19937 rng_;
};

long offset(const unsigned char* found, const unsigned char* image) { return found ? found - image : -1; }

// One generator runs through all trials, so a failing trial is reproduced by running its seed from
// trial 0 with the same max_size.
void check_many(unsigned seed, int trials, size_t max_size) {
  Generator gen(seed);
  // Rounded up to hold the largest image: with 4096-byte pages, 20000 / 4096 + 1 = 5 pages, or
  // 20480 bytes.
  GuardedBuffer buffer(max_size / 4096 + 1);
  for (int trial = 0; trial < trials; ++trial) {
    const Signature s = gen.signature(gen.chance(70));
    const std::vector<unsigned char> bytes = gen.image(s, max_size);
    // Half the images end at the trailing guard page and half start after the leading one. The
    // buffer isn't cleared between trials, so old bytes may follow an image placed at the start,
    // and a match reaching into them would show as a difference.
    unsigned char* image = gen.chance(50) ? buffer.ending_at_guard(bytes.size()) : buffer.at_start();
    if (!bytes.empty()) memcpy(image, bytes.data(), bytes.size());

    const long want = offset(tsh_ReferenceScanRange(image, bytes.size(), s.code.c_str(), s.mask.c_str()), image);
    ASSERT_EQ(offset(tsh_ScanRange(image, bytes.size(), s.code.c_str(), s.mask.c_str()), image), want)
        << "seed " << seed << " trial " << trial << " size " << bytes.size() << " mask " << s.mask;

    // Set only after the ASSERT above, whose early return would otherwise leave the globals
    // pointing into a freed buffer.
    ImageBase = reinterpret_cast<char*>(image);
    ImageSize = static_cast<unsigned int>(bytes.size());
    const long want_image = bytes.empty() ? -1 : want;
    EXPECT_EQ(offset(reinterpret_cast<unsigned char*>(tsh_ScanFunctionCode(s.code.c_str(), s.mask.c_str())), image),
              want_image);
    if (gen.chance(25)) {
      const std::string text = gen.pattern_text(s);
      EXPECT_EQ(offset(reinterpret_cast<unsigned char*>(tsh_ScanFunctionHex(text.c_str())), image), want_image)
          << text;
    }
    // Cleared before the buffer goes away, so that later tests don't see a dangling image.
    ImageBase = nullptr;
    ImageSize = 0;
  }
}

TEST(ScannerEquivalence, SmallImages) { check_many(20261222, 60000, 300); }

TEST(ScannerEquivalence, PageSizedImages) { check_many(4242, 6000, 20000); }

}  // namespace
