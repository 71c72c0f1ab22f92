// Zelvin loaded again in the stand-in host after a refused load whose cause has gone since.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host/host_run.h"
#include "tests/support/paths.h"

namespace {

// The first load is refused at the hook stage (the decoy of onRemove cannot be hooked); then the
// decoy's page is made executable and Zelvin is loaded again, which now gets past every hook. The
// refused load has already torn down its journal and registry, so that load must be refused too,
// and no command may appear.
TEST(Reattach, LoadAfterARefusedOneIsRefusedWhenItWouldGetFurther) {
  const std::string zelvin = bin_path("Zelvin.dll");
  const std::string helper = bin_path("zelvin_decoy_exec.dll");
  HostRun run = run_host_args({"--decoy", "SimObject__onRemove", "--plugin", zelvin, "-e",
                               "echo(\"helper=\", loadPlugin(\"" + helper + "\"));"
                               "echo(\"again=\", loadPlugin(\"" + zelvin + "\"));"
                               "objectJournal(1);"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string refused = "Plugin failed to load: " + zelvin;
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           "VIDizor | Failed to create hook for SimObject__onRemove: MH_ERROR_NOT_EXECUTABLE",
                           refused,
                           "helper=1",
                           "Zelvin | Cannot attach again after a refused attach in this process: restart it",
                           refused,
                           "again=0",
                           "Unknown command: objectJournal",
                       }));
}

}  // namespace
