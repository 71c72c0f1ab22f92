// Loads the exit probe, leaves a thread inside the tracer's lock (unless "idle" is given) and
// returns from main, so the process exits with that thread killed mid-lock.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HMODULE probe = LoadLibraryA(argv[1]);
  if (!probe) return 3;
  if (argc < 3 || std::strcmp(argv[2], "idle") != 0) {
    auto hold = reinterpret_cast<void (*)()>(GetProcAddress(probe, "exit_probe_hold_lock"));
    if (!hold) return 4;
    hold();
  }
  std::printf("exiting\n");
  std::fflush(stdout);
  return 0;
}
