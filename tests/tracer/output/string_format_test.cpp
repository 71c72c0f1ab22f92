#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tracer/output/text/string_format.h"

namespace {

// The journal's shapes as the tests write their expected lines: addresses as "0x%08x".
TEST(StringFormat, JournalFormatsAndOtherConversions) {
  EXPECT_EQ(string_format("0x%08x\tALLOC\tlength=%d", 0x00ab1230u, 64u), "0x00ab1230\tALLOC\tlength=64");
  EXPECT_EQ(string_format("0x%08x\tSimObject::registerObject\tresult=%d\tseen=%d", 0x10u, 0u, 1),
            "0x00000010\tSimObject::registerObject\tresult=0\tseen=1");
  EXPECT_EQ(string_format("%d|%s|%%p|%5d|%x", -7, "text", 42, 255u), "-7|text|%p|   42|ff");
  const char* empty = "";   // not a literal: the compiler's format check calls an empty one a mistake
  EXPECT_EQ(string_format(empty), "");
}

// Past the first pass's 256 bytes the text takes the second pass, at its measured size.
TEST(StringFormat, LongResultAndLongFormat) {
  for (std::size_t n : {std::size_t(254), std::size_t(255), std::size_t(256), std::size_t(5000)}) {
    std::string big(n, 'q');
    EXPECT_EQ(string_format("<%s>", big.c_str()), "<" + big + ">") << n;
  }
  std::string long_format = std::string(300, '-') + "%08x";
  EXPECT_EQ(string_format(long_format.c_str(), 0xBEEFu), std::string(300, '-') + "0000beef");
}

}  // namespace
