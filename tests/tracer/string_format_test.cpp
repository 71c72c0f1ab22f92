/*
 * Compares string_format's output with exact text: %p must give eight lowercase hex digits with no
 * prefix of its own, and the conversions around it must still take their arguments in order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tracer/output/string_format.h"

namespace {

const void* ptr(std::uintptr_t v) { return reinterpret_cast<const void*>(v); }

TEST(StringFormat, PointerIsEightLowercaseHexDigits) {
  struct Case { std::uintptr_t value; const char* expected; };
  const Case cases[] = {
    {0, "0x00000000"}, {0xABCDEF12, "0xabcdef12"}, {0x1F, "0x0000001f"}, {0xFFFFFFFF, "0xffffffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(string_format("0x%p", ptr(c.value)), c.expected);
}

TEST(StringFormat, JournalFormatsAndOtherConversions) {
  EXPECT_EQ(string_format("0x%p\tALLOC\tlength=%d", ptr(0x00ab1230), 64u), "0x00ab1230\tALLOC\tlength=64");
  EXPECT_EQ(string_format("0x%p\tSimObject::registerObject\tresult=%d\tseen=%d", ptr(0x10), 0u, 1),
            "0x00000010\tSimObject::registerObject\tresult=0\tseen=1");
  // The escaped %%p yields a literal %p and takes no argument, so 42 goes to %5d and gets three
  // spaces in front.
  EXPECT_EQ(string_format("%d|%s|%%p|%5d|%x", -7, "text", 42, 255u), "-7|text|%p|   42|ff");
  // Width 10 pads the eight digits with two spaces, on the right when the minus flag is given.
  EXPECT_EQ(string_format("[%10p][%-10p]", ptr(0xAB), ptr(0xAB)), "[  000000ab][000000ab  ]");
  EXPECT_EQ(string_format("%p %s %p", ptr(1), "mid", ptr(2)), "00000001 mid 00000002");
  const char* empty = "";   // not a literal: the compiler's format check calls an empty one a mistake
  EXPECT_EQ(string_format(empty), "");
}

TEST(StringFormat, LongResultAndLongFormat) {
  std::string big(5000, 'q');
  EXPECT_EQ(string_format("<%s>", big.c_str()), "<" + big + ">");
  // Puts %p at offset 300, so it must still be converted deep into the format.
  std::string long_format = std::string(300, '-') + "%p";
  EXPECT_EQ(string_format(long_format.c_str(), ptr(0xBEEF)), std::string(300, '-') + "0000beef");
}

}  // namespace
