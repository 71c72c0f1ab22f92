// install_hooks and the detours through the real hooking engine, on copies of assembly
// fixtures that carry the five signatures (tests/tracer/hook_fixtures.S).
#include <windows.h>

#include <MinHook.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "hostbind/code/image.h"
#include "tests/support/fake_type_records.h"
#include "tests/tracer/threads.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/commands/commands.h"
#include "tracer/state/tracer_state.h"
#include "tracer/output/string_format.h"

extern "C" {
extern char fixture_begin[], fixture_end[];
extern char fixture_new[], fixture_delete[], fixture_onAdd[], fixture_registerObject[], fixture_onRemove[];
extern void* fixture_malloc;
extern void* fixture_free;
}

namespace {

const char* const kNames[] = {"op__new", "op__delete", "SimObject__onAdd", "SimObject__registerObject",
                              "SimObject__onRemove"};
char* const kFunctions[] = {fixture_new, fixture_delete, fixture_onAdd, fixture_registerObject, fixture_onRemove};
// Bytes of each row's signature that the fixture carries (the wildcards as the fixture has them).
const std::size_t kSignatureLength[] = {13, 10, 7, 9, 7};

constexpr std::size_t kRegion = 0x10000;   // one allocation granule

// A fake image: a low region (plain readable data, a read-only page of decoys, or a read-only
// file view) followed by an executable copy of the fixtures. Never freed: the engine keeps its
// records of hooked targets.
struct FakeImage {
  char* base = nullptr;
  char* code = nullptr;
  char* function(int row) const { return code + (kFunctions[row] - fixture_begin); }
};

enum class Low { Data, Decoy, ReadOnlyView };

FakeImage make_image(Low low, int row) {
  FakeImage img;
  char* reserve = static_cast<char*>(VirtualAlloc(nullptr, 2 * kRegion, MEM_RESERVE, PAGE_NOACCESS));
  VirtualFree(reserve, 0, MEM_RELEASE);
  img.base = reserve;
  img.code = reserve + kRegion;
  if (low == Low::ReadOnlyView) {
    // The row's function in a view of a read-only section: executable, but its protection can
    // never become writable, so enabling a hook on it fails.
    char dir[MAX_PATH], file[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    GetTempFileNameA(dir, "zfx", 0, file);
    HANDLE h = CreateFileA(file, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    std::string bytes(kRegion, '\xcc');
    std::memcpy(&bytes[0], kFunctions[row], 32);
    DWORD written;
    WriteFile(h, bytes.data(), kRegion, &written, nullptr);
    HANDLE section = CreateFileMappingA(h, nullptr, PAGE_EXECUTE_READ, 0, kRegion, nullptr);
    void* view = MapViewOfFileEx(section, FILE_MAP_READ | FILE_MAP_EXECUTE, 0, 0, kRegion, img.base);
    EXPECT_EQ(view, img.base) << GetLastError();
  } else {
    EXPECT_EQ(VirtualAlloc(img.base, kRegion, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), img.base);
    if (low == Low::Decoy) {
      std::memcpy(img.base + 64, kFunctions[row], kSignatureLength[row]);
      DWORD old;
      VirtualProtect(img.base, kRegion, PAGE_READONLY, &old);
    }
  }
  EXPECT_EQ(VirtualAlloc(img.code, kRegion, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE), img.code);
  std::memcpy(img.code, fixture_begin, fixture_end - fixture_begin);
  // The image is both regions; the fixtures lie far from its end, where a match may also end.
  ImageBase = img.base;
  ImageSize = 2 * kRegion;
  return img;
}

// Changes a byte of the row's signature. new and delete keep working (the test still calls
// them): new compares with 1 instead of 0, delete saves EDI in place of EBP.
void break_signature(FakeImage& img, int row) {
  char* f = img.function(row);
  if (row == 0) {
    f[12] = 1;
  } else if (row == 1) {
    f[2] = 0x57;       // push edi
    f[0x15] = 0x5f;    // pop edi
  } else {
    f[0] = '\xcc';
  }
}

void clear_targets() {
  op__new = nullptr;
  op__delete = nullptr;
  SimObject__onAdd = SimObject__registerObject = SimObject__onRemove = nullptr;
}
void* target(int row) {
  void* t[] = {reinterpret_cast<void*>(op__new), reinterpret_cast<void*>(op__delete),
               reinterpret_cast<void*>(SimObject__onAdd), reinterpret_cast<void*>(SimObject__registerObject),
               reinterpret_cast<void*>(SimObject__onRemove)};
  return t[row];
}

// Calls the fixture functions at their addresses, so hooked ones run through their detours.
struct Calls {
  const FakeImage& img;
  void* new_block(unsigned size) const { return reinterpret_cast<op__new_t>(img.function(0))(size, nullptr); }
  void delete_block(void* b) const { reinterpret_cast<op__delete_t>(img.function(1))(static_cast<unsigned*>(b), nullptr); }
  unsigned object(int row, unsigned* o) const { return reinterpret_cast<SimObject__method_t>(img.function(row))(o, nullptr); }
};

// Microsoft-layout type records for the objects the tests create.
FakeTypeRecords sim_object_type{".?AVSimObject@@"};

class Hooks : public TracerTest {
 protected:
  static void SetUpTestSuite() {
    fixture_malloc = reinterpret_cast<void*>(&std::malloc);
    fixture_free = reinterpret_cast<void*>(&std::free);
    MH_Initialize();
  }
  void SetUp() override {
    TracerTest::SetUp();
    clear_targets();
  }
  void TearDown() override {
    remove_hooks();
    TracerTest::TearDown();
  }
};

TEST_F(Hooks, AllFiveInstalledAndLive) {
  FakeImage img = make_image(Low::Data, 0);
  ASSERT_TRUE(install_hooks());
  EXPECT_TRUE(printed.empty());
  for (int row = 0; row < 5; ++row) EXPECT_EQ(target(row), img.function(row)) << kNames[row];
  Calls call{img};
  set_tracing(true);
  auto* o = static_cast<unsigned*>(call.new_block(48));
  o[0] = sim_object_type.vtable_word();
  EXPECT_EQ(call.object(2, o), 1u);
  EXPECT_EQ(call.object(3, o), 0xABCDEF01u);
  EXPECT_EQ(call.object(4, o), 0u);
  auto r = tracked(o);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->added && r->registered && r->removed);
  EXPECT_EQ(r->object_id, o[8]);
  call.delete_block(o);
  EXPECT_EQ(tracked_count(), 0u);
  EXPECT_EQ(journal_size(), 5u);
  EXPECT_EQ(journal_back(), string_format("0x%p\tDEALLOC\n", o));

  // Taken out: the functions run on their own again and the tracer sees nothing.
  remove_hooks();
  void* b = call.new_block(16);
  call.delete_block(b);
  EXPECT_EQ(journal_size(), 5u);
}

TEST_F(Hooks, EachRowFailsWithItsMessage) {
  struct Case { Low low; const char* format; };
  const Case cases[] = {
      {Low::Data, "VIDizor | Cannot find function %s!"},
      {Low::Decoy, "VIDizor | Failed to create hook for %s: MH_ERROR_NOT_EXECUTABLE"},
      {Low::ReadOnlyView, "VIDizor | Failed to enable hook for %s: MH_ERROR_MEMORY_PROTECT"},
  };
  for (const Case& c : cases) {
    for (int row = 0; row < 5; ++row) {
      SCOPED_TRACE(string_format(c.format, kNames[row]));
      FakeImage img = make_image(c.low, row);
      if (c.low == Low::Data) break_signature(img, row);
      clear_targets();
      printed.clear();
      EXPECT_FALSE(install_hooks());
      EXPECT_EQ(printed, std::vector<std::string>{string_format(c.format, kNames[row])});
      // Earlier rows were live; later rows were never scanned.
      for (int r = 0; r < row; ++r) EXPECT_EQ(target(r), img.function(r));
      if (c.low == Low::Data) {
        EXPECT_EQ(target(row), nullptr);
      }
      for (int r = row + 1; r < 5; ++r) EXPECT_EQ(target(r), nullptr);
      if (row > 0) {
        void* b = Calls{img}.new_block(16);
        EXPECT_TRUE(tracked(b));   // the new-hook went live
        Calls{img}.delete_block(b);
        clear_registry();   // when delete is the failing row, its hook never went live
      }
      remove_hooks();
      void* b = Calls{img}.new_block(16);
      EXPECT_FALSE(tracked(b));     // and is out again
      std::free(b);
    }
  }
}

// Several threads through the hooked functions with tracing on and a small limit: afterwards
// the registry holds exactly the blocks still live and the journal exactly limit + 1 lines.
TEST_F(Hooks, ThreadsKeepRegistryAndJournalExact) {
  ASSERT_TRUE(registry_tables_grow()) << "a registry table stopped growing: the threads would wait for ever";
  FakeImage img = make_image(Low::Data, 0);
  ASSERT_TRUE(install_hooks());
  set_tracing(true);
  set_limit(25);
  Zelvin_debug_memory = 0;
  const int kThreads = 8, kIterations = 4000;
  std::vector<std::vector<void*>> kept(kThreads);
  TestThreads pool;
  std::atomic<int> go{0};
  for (int t = 0; t < kThreads; ++t) {
    pool.start([&, t] {
      Calls call{img};
      while (!go.load()) SwitchToThread();
      for (int i = 0; i < kIterations; ++i) {
        void* plain = call.new_block(16 + (i % 16) * 8);
        auto* o = static_cast<unsigned*>(call.new_block(48));
        o[0] = sim_object_type.vtable_word();
        call.object(2, o);
        call.object(3, o);
        if (i % 7 == 0) {
          // The commands share the lock with the detours.
          const char* argv[] = {"objectJournalGetLineCount"};
          TS_getLineCount(0, 1, argv);
        }
        call.object(4, o);
        call.delete_block(o);
        if (i % 10 == 0) kept[t].push_back(plain);
        else call.delete_block(plain);
      }
    });
  }
  go = 1;
  ASSERT_TRUE(pool.join(kJoinMs)) << "a thread never finished: a lock that never lets go?";
  std::set<void*> expected;
  for (auto& v : kept) expected.insert(v.begin(), v.end());
  EXPECT_EQ(tracked_addresses(), expected);
  EXPECT_EQ(tracked_count(), expected.size());
  EXPECT_EQ(journal_size(), 26u);
  for (const std::string& line : journal_lines()) {
    EXPECT_EQ(line.compare(0, 2, "0x"), 0) << line;
    EXPECT_EQ(line.back(), '\n');
  }
  remove_hooks();
  for (void* b : expected) std::free(b);
}

}  // namespace
