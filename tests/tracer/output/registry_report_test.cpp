// What the registry's report and save make of records: states, class texts, sites, rows, files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/scratch_files.h"
#include "tests/tracer/tracer_fixture.h"
#include "tracer/output/text/string_format.h"
#include "tracer/attribution/frames/allocation_stacks.h"
#include "tracer/attribution/frames/site_names.h"
#include "tracer/commands/commands.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/output/text/registry_report.h"
#include "tracer/output/text/string_format.h"
#include "tracer/output/text/registry_rows.h"
#include "tracer/output/files/save_file.h"
#include "tracer/output/files/saved_files.h"

namespace {

unsigned int* at(std::uintptr_t address) { return reinterpret_cast<unsigned int*>(address); }
const void* code(std::uintptr_t address) { return reinterpret_cast<const void*>(address); }

enum : unsigned { kAdded = 1, kRegistered = 2, kFailed = 4, kRemoved = 8 };

// A copied record with its flags and the state the rule gave them (the usual course of events).
alloc_struct record(std::uintptr_t address, unsigned length, const void* site, const char* cls, unsigned flags,
                    unsigned id = 0, unsigned generation = 0) {
  alloc_struct r{at(address), length, site, cls, id, generation, 0, 0, 0, 0, 0};
  r.added = (flags & kAdded) != 0;
  r.registered = (flags & kRegistered) != 0;
  r.register_failed = (flags & kFailed) != 0;
  r.removed = (flags & kRemoved) != 0;
  BlockState state = BlockState::block;
  if (r.added || r.registered) state = BlockState::object;
  if (r.register_failed && !r.registered) state = BlockState::refused;
  if (r.removed) state = BlockState::removed;
  r.state = static_cast<unsigned>(state);
  return r;
}

TEST(RegistryRows, ClassTextCannotBreakARow) {
  EXPECT_EQ(class_text(nullptr), "");
  EXPECT_EQ(class_text(".?AVScriptObject@@"), ".?AVScriptObject@@");
  EXPECT_EQ(class_text("a\tb\nc\x7f" "d\x1f" "e\x80" "f\xff"), "a\\x09b\\x0ac\\x7fd\\x1fe\\x80f\\xff");
}

TEST(RegistryRows, SitesInsideAndOutsideModules) {
  SiteNames sites;
  HMODULE self = GetModuleHandleA(nullptr);
  auto base = reinterpret_cast<std::uintptr_t>(self);
  EXPECT_EQ(sites.name(code(base + 0x1a2b)), "tracer_test.exe+0x1a2b");
  EXPECT_EQ(sites.name(code(base + 0x1000)), "tracer_test.exe+0x1000");
  auto k32 = reinterpret_cast<std::uintptr_t>(GetModuleHandleA("kernel32.dll"));
  EXPECT_EQ(sites.name(code(k32 + 0x10)), "kernel32.dll+0x10");
  EXPECT_EQ(sites.name(code(0x00000010)), "0x00000010");
  EXPECT_EQ(sites.name(nullptr), "0x00000000");
}

// A module's file name is the game's (or a mod's) to choose: a blank in it would split a frame of
// the stack column, which blanks separate, so it reads as its escape; the name comes from the
// loader as UTF-16 and reads as UTF-8, whatever the system's code page.
TEST(RegistryRows, SiteNamesOfAModuleNamedWithBlanksAndBytesOutsideAscii) {
  ScratchDir scratch("zelvin_sites");
  // Made through the wide calls: whatever the system's code page, the name holds an e-acute.
  const std::wstring dir(scratch.path().begin(), scratch.path().end());   // the scratch path is ASCII
  const std::wstring path = dir + L"\\name with blank\u00e9.dll";
  const std::string probe = bin_path("tracer_exit_probe.dll");
  ASSERT_TRUE(CopyFileW(std::wstring(probe.begin(), probe.end()).c_str(), path.c_str(), FALSE)) << GetLastError();
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr) << GetLastError();
  std::string shown;
  {
    SiteNames sites;
    shown = sites.name(code(reinterpret_cast<std::uintptr_t>(module) + 0x10));
  }
  FreeLibrary(module);
  EXPECT_EQ(shown, "name\\x20with\\x20blank\xc3\xa9.dll+0x10");
}

TEST(RegistryRows, FileRows) {
  SiteNames sites;
  auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
  EXPECT_STREQ(kRegistryFileHeader,
               "address\tlength\tsite\tclass\tadded\tregistered\tregister_failed\tremoved\tobject_id\tgeneration\t"
               "state\ttime\tstack\tscript_name\tscript_class\treach\theld_by\n");
  EXPECT_EQ(registry_file_row(record(0x00eb4478, 72, code(base + 0x1a2b), ".?AVScriptObject@@", kAdded | kRegistered,
                                     2001, 0),
                              sites),
            "0x00eb4478\t72\ttracer_test.exe+0x1a2b\t.?AVScriptObject@@\t1\t1\t0\t0\t2001\t0\tobject\t0.000\t"
            "tracer_test.exe+0x1a2b\t\t\t-\t-\n");
  EXPECT_EQ(registry_file_row(record(0xfffffff8, 4294967295u, code(0x10), nullptr, kFailed | kRemoved, 4294967295u,
                                     AllocRegistry::kMaxGeneration),
                              sites),
            "0xfffffff8\t4294967295\t0x00000010\t\t0\t0\t1\t1\t4294967295\t8388607\tremoved\t0.000\t0x00000010\t\t\t-\t-\n");

  // Version 2's columns: the time, the whole stack (the site first), the script identity with
  // the game's bytes that could break a row escaped; a stack the table could not keep.
  const void* frames[] = {code(base + 0x1a2b), code(base + 0x2000), code(0x20)};
  alloc_struct r = record(0x00c00000, 72, frames[0], ".?AVScriptObject@@", kAdded | kRegistered, 7, 1);
  r.time = 1500;
  r.stack = allocation_stacks().intern(frames, 3);
  r.script_name = "Player\tData";
  r.script_class = "ScriptObject";
  EXPECT_EQ(registry_file_row(r, sites),
            "0x00c00000\t72\ttracer_test.exe+0x1a2b\t.?AVScriptObject@@\t1\t1\t0\t0\t7\t1\tobject\t1500.000\t"
            "tracer_test.exe+0x1a2b tracer_test.exe+0x2000 0x00000020\tPlayer\\x09Data\tScriptObject\t-\t-\n");
  r.stack = kStackNotStored;
  std::string row = registry_file_row(r, sites);
  EXPECT_NE(row.find("\t1500.000\t?\tPlayer\\x09Data\t"), std::string::npos) << row;
}

// Sites outside every module print as plain addresses, which keeps the expected lines exact.
TEST(RegistryReport, RowsByTotalThenCountThenState) {
  const void* a = code(0x00000a00);
  const void* b = code(0x00000b00);
  static const char so[] = ".?AVScriptObject@@";
  static const char so_again[] = ".?AVScriptObject@@";   // another type record of the same name
  std::vector<alloc_struct> records = {
      record(0x1000, 100, a, nullptr, 0),        record(0x2000, 100, a, nullptr, 0),
      record(0x3000, 72, b, so, kAdded | kRegistered), record(0x4000, 72, b, so_again, kAdded | kRegistered),
      record(0x5000, 72, b, so, kAdded | kRegistered | kRemoved),
      record(0x6000, 144, b, so, kAdded | kRegistered | kRemoved),
      record(0x7000, 64, b, nullptr, kFailed),   record(0x8000, 32, a, nullptr, 0),
      record(0x9000, 32, a, nullptr, 0),
  };
  SiteNames sites;
  std::vector<alloc_struct> copy = records;
  EXPECT_EQ(report_lines(copy, ReportScope{3, 3}, 100, sites),
            (std::vector<std::string>{
                "Zelvin registry report, generation 3: 4 of 4 rows, largest total first",
                "   count        bytes  state    class                          site",
                "       4          264  block    -                              0x00000a00",
                "       2          216  removed  ScriptObject                   0x00000b00",
                "       2          144  object   ScriptObject                   0x00000b00",
                "       1           64  refused  -                              0x00000b00",
                "       9          688  total",
            }));
  copy = records;
  std::vector<std::string> two = report_lines(copy, ReportScope{3, 3}, 2, sites);
  ASSERT_EQ(two.size(), 5u);
  EXPECT_EQ(two[0], "Zelvin registry report, generation 3: 2 of 4 rows, largest total first");
  EXPECT_EQ(two[4], "       9          688  total");   // the total covers the rows not shown

  // Equal totals: the larger count first, then the state's order.
  std::vector<alloc_struct> ties = {record(0x1000, 64, a, nullptr, 0), record(0x2000, 32, b, nullptr, 0),
                                    record(0x3000, 32, b, nullptr, 0), record(0x4000, 64, b, so, kRemoved),
                                    record(0x5000, 64, a, so, kAdded)};
  EXPECT_EQ(report_lines(ties, ReportScope{0, 0}, 10, sites),
            (std::vector<std::string>{
                "Zelvin registry report, generation 0: 4 of 4 rows, largest total first",
                "   count        bytes  state    class                          site",
                "       2           64  block    -                              0x00000b00",
                "       1           64  removed  ScriptObject                   0x00000b00",
                "       1           64  object   ScriptObject                   0x00000a00",
                "       1           64  block    -                              0x00000a00",
                "       5          256  total",
            }));
  std::vector<alloc_struct> none;
  EXPECT_EQ(report_lines(none, ReportScope{1, 1}, 10, sites),
            (std::vector<std::string>{"Zelvin registry report, generation 1: 0 of 0 rows, largest total first",
                                      "   count        bytes  state    class                          site",
                                      "       0            0  total"}));
}

// By stack and by script: one row per whole stack (a stack not stored reads "?" and is counted
// below the total), one per script class and name; since a mark, the first line says so.
TEST(RegistryReport, ByStackByScriptAndSinceAMark) {
  SiteNames sites;
  const void* site = code(0x00000a00);
  const void* one[] = {site, code(0x00000b00), code(0x00000c00)};
  const void* two[] = {site, code(0x00000b10), code(0x00000c00)};
  std::uint32_t s1 = allocation_stacks().intern(one, 3), s2 = allocation_stacks().intern(two, 3);
  static const char so[] = ".?AVScriptObject@@";
  auto with = [&](alloc_struct r, std::uint32_t stack, const char* name, const char* cls) {
    r.stack = stack;
    r.script_name = name;
    r.script_class = cls;
    return r;
  };
  std::vector<alloc_struct> records = {
      with(record(0x1000, 40, site, nullptr, 0), s1, nullptr, nullptr),
      with(record(0x2000, 40, site, nullptr, 0), s1, nullptr, nullptr),
      with(record(0x3000, 40, site, nullptr, 0), s2, nullptr, nullptr),
      with(record(0x4000, 72, site, so, kAdded | kRegistered), kStackNotStored, "Ship", "ScriptObject"),
      with(record(0x5000, 72, site, so, kAdded | kRegistered | kRemoved), 0, "Lost\tone", "ScriptObject"),
  };
  ReportScope by_stack{4, 2, true, "warm up", ReportBy::stack, 3};
  std::vector<alloc_struct> copy = records;
  EXPECT_EQ(report_lines(copy, by_stack, 10, sites),
            (std::vector<std::string>{
                "Zelvin registry report, generations 2 to 4 (since mark 2 \"warm up\"): 4 of 4 rows, largest total first",
                "   count        bytes  state    class                          stack",
                "       2           80  block    -                              0x00000a00 0x00000b00 0x00000c00",
                "       1           72  removed  ScriptObject                   0x00000a00",
                "       1           72  object   ScriptObject                   ?",
                "       1           40  block    -                              0x00000a00 0x00000b10 0x00000c00",
                "       5          264  total",
                "       3 stacks could not be stored (the stack table is full): their blocks show \"?\"",
            }));
  ReportScope by_script{4, 0, true, "", ReportBy::script};
  copy = records;
  EXPECT_EQ(report_lines(copy, by_script, 10, sites),
            (std::vector<std::string>{
                "Zelvin registry report, generations 0 to 4 (since mark 0): 3 of 3 rows, largest total first",
                "   count        bytes  state    class                          script class         script name",
                "       3          120  block    -                              -                    -",
                "       1           72  removed  ScriptObject                   ScriptObject         Lost\\x09one",
                "       1           72  object   ScriptObject                   ScriptObject         Ship",
                "       5          264  total",
            }));
}

// A class name of any length that the check takes as a name makes a whole line, readable, its
// site last.
TEST(RegistryReport, LongClassNamesKeepTheirLinesWhole) {
  SiteNames sites;
  for (std::size_t length : {100u, 1000u, 4095u}) {
    std::string name = ".?AV" + std::string(length - 6, 'N') + "@@";
    std::vector<alloc_struct> records = {record(0x1000, 24, code(0x00000a00), name.c_str(), kAdded)};
    std::vector<std::string> lines = report_lines(records, ReportScope{0, 0}, 10, sites);
    ASSERT_EQ(lines.size(), 4u);
    // Readable as long as the decoder's room allows, decorated beyond.
    std::string shown = length < 4095 ? std::string(length - 6, 'N') : name;
    EXPECT_EQ(lines[2], "       1           24  object   " + shown + " 0x00000a00") << length;
  }
}

// ---- the commands, on a registry filled directly

class RegistryCommands : public TracerTest {
 protected:
  int call(int (*cb)(unsigned, int, const char**), const char* arg = nullptr) {
    const char* argv[] = {"cmd", arg};
    return cb(0, arg ? 2 : 1, argv);
  }
  void add(std::uintptr_t address, unsigned length) {
    track(at(address), length, code(0x00000a00));
  }
};

// Generations count on from test to test: the registry's generation only moves forward.
TEST_F(RegistryCommands, MarkCountAndReportOfTheCurrentGeneration) {
  const int g = static_cast<int>(tracer.generation());
  add(0x1000, 10);
  add(0x2000, 20);
  EXPECT_EQ(call(TS_count), 2);
  EXPECT_EQ(call(TS_report, "5"), 2);
  EXPECT_EQ(printed.back(), "       2           30  total");
  EXPECT_EQ(call(TS_mark), g + 1);
  add(0x3000, 30);
  printed.clear();
  EXPECT_EQ(call(TS_report, "5"), 1);   // the blocks before the mark are hidden
  EXPECT_EQ(printed, (std::vector<std::string>{
                         string_format("Zelvin registry report, generation %d: 1 of 1 rows, largest total first", g + 1),
                         "   count        bytes  state    class                          site",
                         "       1           30  block    -                              0x00000a00",
                         "       1           30  total"}));
  EXPECT_EQ(call(TS_count), 3);         // but still counted
  EXPECT_EQ(call(TS_mark), g + 2);
  EXPECT_EQ(call(TS_report, "5"), 0);
}

TEST_F(RegistryCommands, BadArgumentsGetOneLineAndChangeNothing) {
  const unsigned g = tracer.generation();
  add(0x1000, 10);
  struct Case { int (*command)(unsigned, int, const char**); const char* arg; int result; const char* line; };
  const Case cases[] = {
      {TS_report, "0", 0, "objectRegistryReport() - can't show less than one row"},
      {TS_report, "-3", 0, "objectRegistryReport() - can't show less than one row"},
      {TS_report, "rows", 0, "objectRegistryReport() - can't show less than one row"},
      {TS_report, "-2147483649", 0, "objectRegistryReport() - can't show less than one row"},
      {TS_registry_save, "", -1,
       "objectRegistrySave() - can't save to an empty path. Usage: objectRegistrySave(string path)"},
      {TS_journal_save, "", -1,
       "objectJournalSave() - can't save to an empty path. Usage: objectJournalSave(string path)"},
  };
  for (const Case& c : cases) {
    printed.clear();
    EXPECT_EQ(call(c.command, c.arg), c.result) << c.line;
    EXPECT_EQ(printed, std::vector<std::string>{c.line});
  }
  EXPECT_EQ(tracer.generation(), g);
  EXPECT_EQ(call(TS_count), 1);
}

// The registry's writer reports a file that took no rows, from its header on, as failed (not
// as the number of records it meant to write).
TEST_F(RegistryCommands, RegistryWriterFailsOnAFileThatTakesNothing) {
  add(0x1000, 10);
  add(0x2000, 20);
  ScratchDir scratch("zelvin_save");
  SaveFile file(scratch.path() + "\\missing\\registry.txt");   // no such directory
  ASSERT_TRUE(file.failed());
  std::string reason;
  EXPECT_EQ(write_registry_file(file, reason), -1);
  ScratchDir other("zelvin_save");
  SaveFile good(other.path() + "\\registry.txt");
  EXPECT_EQ(write_registry_file(good, reason), 2);
}

// A class name holding a tab, a line end or a byte that is no UTF-8 cannot break the saved journal
// or the console's print of it: each such byte reads as its escape, as in the registry's columns,
// and the file keeps one line per journal line.
TEST_F(RegistryCommands, SavedJournalLinesKeepTheirShapeWhateverTheClassName) {
  static const char name[] = ".?AVBad\tName\nNext\x80@@";
  set_tracing(true);
  journal_record({JournalKind::OnAdd, 0, 0, 0, 0x00c0ffee, reinterpret_cast<std::uintptr_t>(name), 0});
  journal_record({JournalKind::Register, 1, 1, 0, 0x00c0ffee, 0, 0});
  ScratchDir scratch("zelvin_save");
  std::string path = scratch.path() + "\\journal.txt";
  ASSERT_EQ(call(TS_journal_save, path.c_str()), 2);
  std::istringstream saved(read_file(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(saved, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  const std::string shown = "0x00c0ffee\tSimObject::onAdd\t.?AVBad\\x09Name\\x0aNext\\x80@@";
  EXPECT_EQ(lines[1].substr(lines[1].find('\t') + 1), shown);
  EXPECT_EQ(lines[2].substr(lines[2].find('\t') + 1), "0x00c0ffee\tSimObject::registerObject\tresult=1\tseen=1");
  EXPECT_EQ(journal_lines()[0], shown + "\n");
  printed.clear();
  const char* argv[] = {"objectJournalPrintJournal"};
  ASSERT_EQ(TS_print_journal(0, 1, argv), 2);
  EXPECT_EQ(printed[0], shown + "\n");
}

// A save after teardown says so, instead of blaming memory.
TEST_F(RegistryCommands, SavesAfterTeardownSayTheTracerIsShutDown) {
  ScratchDir scratch("zelvin_save");
  std::string path = scratch.path() + "\\file.txt";
  tracer.set_live(false);
  EXPECT_EQ(call(TS_registry_save, path.c_str()), -1);
  EXPECT_EQ(call(TS_journal_save, path.c_str()), -1);
  tracer.set_live(true);
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "objectRegistrySave() - can't save " + path + ": the tracer is shut down",
                         "objectJournalSave() - can't save " + path + ": the tracer is shut down"}));
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- files written whole or not at all

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every file in the directory but the ones named: a temporary left behind shows here.
std::vector<std::string> others_in(const std::string& dir, const std::vector<std::string>& known) {
  std::vector<std::string> found;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    bool is_known = false;
    for (const std::string& k : known) is_known |= k == name;
    if (!is_known) found.push_back(name);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return found;
}

TEST(SaveFileTest, WritesTheBytesAsGivenAndReplacesTheTarget) {
  ScratchDir scratch("zelvin_save");
  const std::string& dir = scratch.path();
  std::string path = dir + "\\out.tsv";
  write_file(path, "an older and longer file\r\n");
  std::string big(200000, 'x');   // past the buffer, so the file is written in pieces
  {
    SaveFile file(path);
    EXPECT_TRUE(file.write("a\tb\n", 4));
    EXPECT_TRUE(file.write(big.data(), big.size()));
    EXPECT_TRUE(file.write("\n", 1));
    EXPECT_TRUE(file.commit());
  }
  EXPECT_EQ(read_file(path), "a\tb\n" + big + "\n");
  EXPECT_EQ(others_in(dir, {"out.tsv"}), std::vector<std::string>{});
  DeleteFileA(path.c_str());
}

TEST(SaveFileTest, FailureLeavesTheEarlierFileAndNoTemporary) {
  ScratchDir scratch("zelvin_save");
  const std::string& dir = scratch.path();
  std::string path = dir + "\\kept.tsv";
  write_file(path, "earlier\n");
  {
    // Another program holds the target open without letting it be replaced.
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SaveFile file(path);
    EXPECT_TRUE(file.write("new\n", 4));
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(file.failed());
    EXPECT_NE(file.reason().find("(error "), std::string::npos) << file.reason();
    CloseHandle(held);
  }
  EXPECT_EQ(read_file(path), "earlier\n");
  EXPECT_EQ(others_in(dir, {"kept.tsv"}), std::vector<std::string>{});

  // A read-only target.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  {
    SaveFile file(path);
    EXPECT_TRUE(file.write("new\n", 4));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.reason(), "Access denied. (error 5)");
  }
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(read_file(path), "earlier\n");

  // Abandoned half-way, as when the rows cannot all be copied: nothing of it reaches the target.
  {
    SaveFile file(path);
    EXPECT_TRUE(file.write(std::string(100000, 'n').data(), 100000));
  }
  EXPECT_EQ(read_file(path), "earlier\n");
  EXPECT_EQ(others_in(dir, {"kept.tsv"}), std::vector<std::string>{});

  // A directory that does not exist: nothing can be made there.
  SaveFile nowhere(dir + "\\missing\\out.tsv");
  EXPECT_TRUE(nowhere.failed());
  EXPECT_FALSE(nowhere.write("x", 1));
  EXPECT_FALSE(nowhere.commit());
  EXPECT_NE(nowhere.reason().find("(error "), std::string::npos);
  DeleteFileA(path.c_str());
}

// A name longer than the volume allows is reported as too long, not as a file that was not found.
TEST(SaveFileTest, ANameTooLongIsReportedAsTooLong) {
  ScratchDir scratch("zelvin_save");
  const std::string& dir = scratch.path();
  struct Case { std::size_t length; bool saved; };
  for (Case c : {Case{251, true}, Case{255, true}, Case{256, false}, Case{400, false}}) {
    std::string name = std::string(c.length - 4, 'L') + ".tsv";
    SaveFile file(dir + "\\" + name);
    file.write("x", 1);
    EXPECT_EQ(file.commit(), c.saved) << c.length;
    if (!c.saved) {
      EXPECT_EQ(file.reason(), "File name is too long. (error 206)") << c.length;
    }
    EXPECT_EQ(others_in(dir, {name}), std::vector<std::string>{}) << c.length;
    remove_file(dir + "\\" + name);
  }
}

}  // namespace
