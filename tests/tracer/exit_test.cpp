// Process exit kills the other threads before the plug-in's detach runs. One killed inside the
// tracer's lock must not make the exit hang, nor teardown walk what it was changing.
#include <gtest/gtest.h>

#include "tests/support/paths.h"
#include "tests/support/process.h"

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

}  // namespace
