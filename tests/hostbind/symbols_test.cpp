// Resolution of the host symbol table over a fake host image: every row present, then each row
// missing in turn.
#include "hostbind/symbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "hostbind/image.h"
#include "tests/support/print_capture.h"

namespace {

struct Row {
  void* slot;  // the pointer variable
  const char* pattern;
  const char* message;
  int operand;  // location rows: offset of the address operand
};

// The table as the host's image must satisfy it, rows 2 to 18 in resolution order.
const Row kRows[] = {
    {&tsf_BlStringTable__insert, "83 EC 0C 80 3D ? ? ? ? ?", "VIDizor | Cannot find function tsf_BlStringTable__insert!", 0},
    {&tsf_BlNamespace__find, "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 83 EC 0C 53 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 8B DA 8B D1", "VIDizor | Cannot find function tsf_BlNamespace__find!", 0},
    {&tsf_BlNamespace__createLocalEntry, "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 83 EC 08 53 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 89 4D F0", "VIDizor | Cannot find function tsf_BlNamespace__createLocalEntry!", 0},
    {&tsf_BlDataChunker__freeBlocks, "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 51 53 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 8B D9 8B 33", "VIDizor | Cannot find function tsf_BlDataChunker__freeBlocks!", 0},
    {&tsf_BlCon__evaluate, "55 8B EC 6A FF 68 ? ? ? ? 64 A1 ? ? ? ? 50 56 57 A1 ? ? ? ? 33 C5 50 8D 45 F4 64 A3 ? ? ? ? 8B 75 10", "VIDizor | Cannot find function tsf_BlCon__evaluate!", 0},
    {&tsf_BlCon__executef, "81 EC ? ? ? ? A1 ? ? ? ? 33 C4 89 84 24 ? ? ? ? 53 55 56 8B B4 24 ? ? ? ? 33 C9", "VIDizor | Cannot find function tsf_BlCon__executef!", 0},
    {&tsf_BlCon__executefSimObj, "81 EC ? ? ? ? A1 ? ? ? ? 33 C4 89 84 24 ? ? ? ? 53 56 8B B4 24 ? ? ? ? 33 C9", "VIDizor | Cannot find function tsf_BlCon__executefSimObj!", 0},
    {&tsf_BlCon__getVariable, "53 56 8B F1 57 85 F6 0F 84 ? ? ? ?", "VIDizor | Cannot find function tsf_BlCon__getVariable!", 0},
    {&tsf_BlDictionary__addVariable, "8B 44 24 04 56 57 8B F9", "VIDizor | Cannot find function tsf_BlDictionary__addVariable!", 0},
    {&tsf_BlSim__findObject_name, "57 8B F9 8A 17", "VIDizor | Cannot find function tsf_BlSim__findObject_name!", 0},
    {&tsf_BlStringStack__getArgBuffer, "55 8B EC 83 E4 F8 8B 0D ? ? ? ? A1 ? ? ? ? 56 57 8B 7D 08 8D 14 01 03 D7 3B 15 ? ? ? ? 72 2C 8B 0D", "VIDizor | Cannot find function tsf_BlStringStack__getArgBuffer!", 0},
    {&tsf_BlSimObject__getDataField, "51 53 8B D9 55 56 8B 74 24 14", "VIDizor | Cannot find function tsf_BlSimObject__getDataField!", 0},
    {&tsf_BlSimObject__setDataField, "81 EC ? ? ? ? A1 ? ? ? ? 33 C4 89 84 24 ? ? ? ? 8B 84 24 ? ? ? ? 53 8B D9 89 44 24 04", "VIDizor | Cannot find function tsf_BlSimObject__setDataField!", 0},
    {&tsf_mCacheSequence, "FF 05 ? ? ? ? B9 ? ? ? ? 8B F8 E8 ? ? ? ? 8B 44 24 1C 89 47 18 8B 44 24 14", "VIDizor | Cannot find tsf_mCacheSequenceLoc!", 2},
    {&tsf_mCacheAllocator, "89 35 ? ? ? ? C7 06 ? ? ? ? A1 ? ? ? ? 68 ? ? ? ? C7 40 ? ? ? ? ? E8 ? ? ? ? 83 C4 04 8B 4D F4 64 89 0D ? ? ? ? 59 5E 8B E5 5D C3", "VIDizor | Cannot find tsf_mCacheAllocatorLoc!", 2},
    {&tsf_gIdDictionary, "89 15 ? ? ? ? E8 ? ? ? ? 8B F0 89 75 F0", "VIDizor | Cannot find tsf_gIdDictionaryLoc!", 2},
    {&tsf_gEvalState_globalVars, "B9 ? ? ? ? E8 ? ? ? ? 68 ? ? ? ? 6A 0A 68 ? ? ? ? B9 ? ? ? ? E8 ? ? ? ? E8 ? ? ? ?", "VIDizor | Cannot find tsf_gEvalState_globalVarsLoc!", 1},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];
constexpr int kFirstLocation = 13;  // index of row 15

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
      std::istringstream tokens(kRows[i].pattern);
      std::string t;
      while (tokens >> t) bytes.push_back(t == "?" ? 0xCC : static_cast<unsigned char>(std::stoul(t, nullptr, 16)));
      if (kRows[i].operand) {
        unsigned value = operand_of(i);
        std::memcpy(&bytes[at[i] + kRows[i].operand], &value, 4);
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
    for (const Row& r : kRows) set(r.slot, kUntouched);
  }
};

TEST_F(Symbols, AllRowsPresent) {
  FakeImage image(-1);
  load(image);
  ASSERT_TRUE(tsf_InitInternal());
  EXPECT_TRUE(printed.empty());
  for (int i = 0; i < kRowCount; ++i) {
    SCOPED_TRACE(kRows[i].message);
    if (kRows[i].operand)
      EXPECT_EQ(get(kRows[i].slot), reinterpret_cast<void*>(operand_of(i)));  // the operand, not what it points at
    else
      EXPECT_EQ(get(kRows[i].slot), image.address(i));
  }
}

TEST_F(Symbols, EachMissingRowStopsResolutionWithItsMessage) {
  for (int missing = 0; missing < kRowCount; ++missing) {
    SCOPED_TRACE(kRows[missing].message);
    FakeImage image(missing);
    load(image);
    EXPECT_FALSE(tsf_InitInternal());
    EXPECT_EQ(printed, std::vector<std::string>{kRows[missing].message});
    for (int i = 0; i < kRowCount; ++i) {
      void* value = get(kRows[i].slot);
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
