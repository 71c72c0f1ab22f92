#include "tests/support/host/host_run.h"

#include "tests/support/paths.h"
#include "tests/support/process.h"

HostRun run_host_args(const std::vector<std::string>& args, const std::string& input) {
  std::string cmd = quote_arg(bin_path("zelvin_host.exe"));
  for (const std::string& a : args) cmd += " " + quote_arg(a);
  ProcessResult r = run_process(cmd, input);
  HostRun run;
  run.exit_code = r.exit_code;
  run.out = lf_text(r.out);
  run.err = r.err;
  run.lines = text_lines(r.err);
  return run;
}
