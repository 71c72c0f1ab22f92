// Zelvin.dll in a process without the host's signatures: the load is refused, and the C runtime's
// detach after the refused attach prints the shut-down lines once each.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/paths.h"
#include "tests/support/process.h"

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PluginLoad, RefusedWithoutHostAndShutDownLinesOnce) {
  const std::string dll = bin_path("Zelvin.dll");
  const ProcessResult r = run_process(quote_arg(bin_path("zelvin_load.exe")) + " " + quote_arg(dll), "", 60000);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string out = lf_text(r.out);
  EXPECT_EQ(occurrences(out, "Zelvin: deinit'd\n"), 1u) << out;
  EXPECT_EQ(occurrences(out, "    - Zelvin was disabled\n"), 1u) << out;
  EXPECT_NE(out.find("Zelvin: deinit'd\n    - Zelvin was disabled\n"), std::string::npos) << out;
  // ERROR_DLL_INIT_FAILED: the entry point returned FALSE.
  EXPECT_NE(out.find(dll + " was not loaded (error 1114)\n"), std::string::npos) << out;
  EXPECT_EQ(out.find(" loaded\n"), std::string::npos) << out;
  // Nothing was printed before the load started: the attach itself is silent.
  EXPECT_EQ(out.find("zelvin_load: loading " + dll + "\nZelvin: deinit'd\n"), 0u) << out;
}

}  // namespace
