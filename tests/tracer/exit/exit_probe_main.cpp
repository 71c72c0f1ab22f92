// Loads the exit probe and, by the mode given after its path, leaves a thread inside the tracer's
// lock ("hold") or inside an uncommitted save of the file given next ("save", "save-kill"), or no
// thread at all ("idle"); then returns from main ("save-kill": terminates itself), so the process
// ends with that thread killed half-way.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  HMODULE probe = LoadLibraryA(argv[1]);
  if (!probe) return 3;
  const char* mode = argv[2];
  if (std::strcmp(mode, "hold") == 0) {
    auto hold = reinterpret_cast<void (*)()>(GetProcAddress(probe, "exit_probe_hold_lock"));
    if (!hold) return 4;
    hold();
  } else if (std::strncmp(mode, "save", 4) == 0) {
    auto save = reinterpret_cast<void (*)(const char*)>(
        reinterpret_cast<void*>(GetProcAddress(probe, "exit_probe_save_unfinished")));
    if (!save || argc < 4) return 4;
    save(argv[3]);
    if (std::strcmp(mode, "save-kill") == 0) TerminateProcess(GetCurrentProcess(), 0);
  } else if (std::strcmp(mode, "idle") != 0) {
    return 2;
  }
  std::printf("exiting\n");
  std::fflush(stdout);
  return 0;
}
