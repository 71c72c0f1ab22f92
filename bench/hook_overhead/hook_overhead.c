/* Cost of a call through an enabled hook whose detour tail-calls the original, next to a plain
   call and a call of the trampoline itself. Prints ns per call and the ratios to the plain call;
   the three are measured alternately in one run, best of several rounds. Also prints what one
   enable plus disable costs (each freezes the process's other threads once), measured in every
   round after the calls: median, min and max over the rounds. compare.py runs two builds of it
   alternately and prints the ratio of their switch costs round by round. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <MinHook.h>

int bench_target(int x);
int bench_detour(int x);
extern void *bench_original;

typedef int (*int_fn)(int);

#define CALLS 20000000
#define ROUNDS 7
#define SWITCHES 30 /* enable + disable pairs per round */

static double seconds_since(const LARGE_INTEGER *start)
{
    LARGE_INTEGER frequency, now;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - start->QuadPart) / (double)frequency.QuadPart;
}

static double ns_per_call(int_fn volatile *fn)
{
    LARGE_INTEGER start;
    int sum = 0;
    QueryPerformanceCounter(&start);
    for (int i = 0; i < CALLS; i++)
        sum += (*fn)(i); /* the pointer is volatile: one real call per iteration */
    double seconds = seconds_since(&start);
    if (sum == 42)
        puts("");
    return seconds * 1e9 / CALLS;
}

static int by_value(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(void)
{
    MH_STATUS s;
    if ((s = MH_Initialize()) != MH_OK || (s = MH_CreateHook((void *)bench_target, (void *)bench_detour, &bench_original)) != MH_OK) {
        printf("hook_overhead: %s\n", MH_StatusToString(s));
        return 1;
    }
    int_fn volatile target = bench_target;
    int_fn volatile trampoline = (int_fn)bench_original;

    double plain = 1e30, through_trampoline = 1e30, hooked = 1e30, switch_us[ROUNDS];
    for (int round = 0; round < ROUNDS; round++) {
        double t = ns_per_call(&target);
        if (t < plain)
            plain = t;
        t = ns_per_call(&trampoline);
        if (t < through_trampoline)
            through_trampoline = t;
        MH_EnableHook((void *)bench_target);
        t = ns_per_call(&target);
        if (t < hooked)
            hooked = t;
        MH_DisableHook((void *)bench_target);

        LARGE_INTEGER start;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < SWITCHES; i++) {
            MH_EnableHook((void *)bench_target);
            MH_DisableHook((void *)bench_target);
        }
        switch_us[round] = seconds_since(&start) * 1e6 / SWITCHES;
    }
    MH_Uninitialize();
    qsort(switch_us, ROUNDS, sizeof switch_us[0], by_value);

    printf("hook_overhead: %d calls per measurement, best of %d rounds\n", CALLS, ROUNDS);
    printf("  plain call:               %6.2f ns/call\n", plain);
    printf("  through the trampoline:   %6.2f ns/call  (%.2fx plain)\n", through_trampoline, through_trampoline / plain);
    printf("  hooked, detour tail-calls:%6.2f ns/call  (%.2fx plain, +%.2f ns)\n", hooked, hooked / plain, hooked - plain);
    printf("  enable + disable:         %6.0f us per pair, median of %d rounds (min %.0f, max %.0f; %d pairs a "
           "round, no other threads)\n",
           switch_us[ROUNDS / 2], ROUNDS, switch_us[0], switch_us[ROUNDS - 1], SWITCHES);
    return 0;
}
