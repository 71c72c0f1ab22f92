/* zelvin_load <dll>: LoadLibraryA the DLL, say whether it loaded, FreeLibrary it.
   Exit code 0 once the attempt is reported (a refused load included), 2 on wrong usage. */
#include <windows.h>

#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zelvin_load <path to dll>\n");
    return 2;
  }
  printf("zelvin_load: loading %s\n", argv[1]);
  fflush(stdout);
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) {
    printf("zelvin_load: %s was not loaded (error %lu)\n", argv[1], (unsigned long)GetLastError());
    fflush(stdout);
    return 0;
  }
  printf("zelvin_load: %s loaded\n", argv[1]);
  fflush(stdout);
  FreeLibrary(module);
  printf("zelvin_load: %s freed\n", argv[1]);
  fflush(stdout);
  return 0;
}
