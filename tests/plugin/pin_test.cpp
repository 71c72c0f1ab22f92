// Zelvin in the stand-in host when the system will not pin its module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host/host_run.h"
#include "tests/support/paths.h"

namespace {

// An unpinned module could be unmapped under commands the host holds: the attach is refused with
// the system's error, before any command or variable is registered.
TEST(Pin, AModuleThatCannotBePinnedIsRefused) {
  const std::string zelvin = bin_path("Zelvin.dll");
  const std::string helper = bin_path("zelvin_refuse_pin.dll");
  HostRun run = run_host_args({"--plugin", helper, "--plugin", zelvin, "-e", "objectJournal(1);"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "Zelvin | Cannot attach: the module cannot be pinned in memory (error 5)",
                           "Plugin failed to load: " + zelvin,
                           "Unknown command: objectJournal",
                       }));
}

}  // namespace
