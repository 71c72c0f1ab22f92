// Resolution of the host symbol table over a fake host image: every row present, then each row
// missing in turn.
#include "hostbind/code/symbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hostbind/code/image.h"
#include "tests/support/host/plugin_signatures.h"
#include "tests/support/print_capture.h"

namespace {

// The pointer variables of the table's rows 2 to 18, in resolution order, with their signatures.
void* const kSlots[] = {
    &tsf_BlStringTable__insert, &tsf_BlNamespace__find, &tsf_BlNamespace__createLocalEntry,
    &tsf_BlDataChunker__freeBlocks, &tsf_BlCon__evaluate, &tsf_BlCon__executef, &tsf_BlCon__executefSimObj,
    &tsf_BlCon__getVariable, &tsf_BlDictionary__addVariable, &tsf_BlSim__findObject_name,
    &tsf_BlStringStack__getArgBuffer, &tsf_BlSimObject__getDataField, &tsf_BlSimObject__setDataField,
    &tsf_mCacheSequence, &tsf_mCacheAllocator, &tsf_gIdDictionary, &tsf_gEvalState_globalVars,
};
constexpr int kRowCount = sizeof kSlots / sizeof kSlots[0];
constexpr int kFirstLocation = kFirstLocationRow - 1;
static_assert(kRowCount == kFirstHookRow - 1, "every row after the print function and before the hooks");

struct Row {
  void* slot;  // the pointer variable
  const char* pattern;
  const char* message;
  int operand;  // location rows: offset of the address operand
};
Row row(int i) {
  const PluginSignature& s = kPluginSignatures[i + 1];
  return {kSlots[i], s.pattern, s.message, s.operand};
}

void* get(void* slot) {
  void* value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}
void set(void* slot, void* value) { std::memcpy(slot, &value, sizeof value); }


// The operand that a location row's match carries: an address that is not the image's.
unsigned operand_of(int row) { return 0x7A000010u + 0x100u * row; }

// A fake image holding the rows' bytes (all but `missing`), each behind 16 bytes of padding.
struct FakeImage {
  std::vector<unsigned char> bytes;
  std::vector<size_t> at;  // offset of each row's match, or npos
  explicit FakeImage(int missing) : at(kRowCount, std::string::npos) {
    for (int i = 0; i < kRowCount; ++i) {
      bytes.insert(bytes.end(), 16, 0x00);
      if (i == missing) continue;
      at[i] = bytes.size();
      std::istringstream tokens(row(i).pattern);
      std::string t;
      while (tokens >> t) bytes.push_back(t == "?" ? 0xCC : static_cast<unsigned char>(std::stoul(t, nullptr, 16)));
      if (row(i).operand) {
        unsigned value = operand_of(i);
        std::memcpy(&bytes[at[i] + row(i).operand], &value, 4);
      }
    }
    bytes.insert(bytes.end(), 16, 0x00);
  }
  void* address(int row) { return at[row] == std::string::npos ? nullptr : &bytes[at[row]]; }
};

void* const kUntouched = reinterpret_cast<void*>(0x5EED0001);

class Symbols : public ::testing::Test {
 protected:
  void load(FakeImage& image) {
    ImageBase = reinterpret_cast<char*>(image.bytes.data());
    ImageSize = static_cast<unsigned>(image.bytes.size());
    tsh_BlPrintf = capture_print;
    printed.clear();
    for (void* slot : kSlots) set(slot, kUntouched);
  }
};

TEST_F(Symbols, AllRowsPresent) {
  FakeImage image(-1);
  load(image);
  ASSERT_TRUE(tsf_InitInternal());
  EXPECT_TRUE(printed.empty());
  for (int i = 0; i < kRowCount; ++i) {
    SCOPED_TRACE(row(i).message);
    if (row(i).operand)
      EXPECT_EQ(get(row(i).slot), reinterpret_cast<void*>(operand_of(i)));  // the operand, not what it points at
    else
      EXPECT_EQ(get(row(i).slot), image.address(i));
  }
}

TEST_F(Symbols, EachMissingRowStopsResolutionWithItsMessage) {
  for (int missing = 0; missing < kRowCount; ++missing) {
    SCOPED_TRACE(row(missing).message);
    FakeImage image(missing);
    load(image);
    EXPECT_FALSE(tsf_InitInternal());
    EXPECT_EQ(printed, std::vector<std::string>{row(missing).message});
    for (int i = 0; i < kRowCount; ++i) {
      void* value = get(row(i).slot);
      if (i >= kFirstLocation)
        EXPECT_EQ(value, kUntouched) << "row " << i + 2 << ": no location is written before all four match";
      else if (i < missing)
        EXPECT_EQ(value, image.address(i)) << "row " << i + 2;
      else if (i == missing)
        EXPECT_EQ(value, nullptr) << "the missed row holds null";
      else
        EXPECT_EQ(value, kUntouched) << "row " << i + 2 << " is never reached";
    }
  }
}

}  // namespace
