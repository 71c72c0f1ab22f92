// Process exit kills the other threads before the plug-in's detach runs. One killed inside the
// tracer's lock must not make the exit hang, nor teardown walk what it was changing.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/scratch_files.h"

namespace {

TEST(ProcessExit, EndsWhetherTheLockIsFreeOrHeldByAKilledThread) {
  struct Case {
    const char* mode;
    const char* out;   // the holding thread switched tracing on, so one detach line only
  };
  for (const Case& c : {Case{"hold", "exiting\nZelvin: deinit'd\n"},
                        Case{"idle", "exiting\nZelvin: deinit'd\n    - Zelvin was disabled\n"}}) {
    ProcessResult r = run_process(quote_arg(bin_path("tracer_exit_probe.exe")) + " " +
                                      quote_arg(bin_path("tracer_exit_probe.dll")) + " " + c.mode,
                                  "", 30000);
    EXPECT_EQ(r.exit_code, 0) << c.mode << " (-1: the exit hung)";
    EXPECT_EQ(lf_text(r.out), c.out) << c.mode;
  }
}

// The names in a directory.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(h, &data));
  FindClose(h);
  return names;
}

// A save cut off by the end of its process, before any destructor can run, leaves neither the
// target nor its temporary.
TEST(ProcessExit, ASaveCutOffLeavesNoTemporary) {
  struct Case {
    const char* mode;
    const char* out;
  };
  for (const Case& c : {Case{"save", "exiting\nZelvin: deinit'd\n    - Zelvin was disabled\n"}, Case{"save-kill", ""}}) {
    ScratchDir scratch("zelvin_exit_save");
    ProcessResult r = run_process(quote_arg(bin_path("tracer_exit_probe.exe")) + " " +
                                      quote_arg(bin_path("tracer_exit_probe.dll")) + " " + c.mode + " " +
                                      quote_arg(scratch.file("journal.txt")),
                                  "", 30000);
    EXPECT_EQ(r.exit_code, 0) << c.mode << " (-1: the exit hung)";
    EXPECT_EQ(lf_text(r.out), c.out) << c.mode;
    EXPECT_EQ(files_in(scratch.path()), std::vector<std::string>{}) << c.mode;
  }
}

}  // namespace
