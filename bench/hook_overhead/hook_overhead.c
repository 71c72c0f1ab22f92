/* Cost of a call through an enabled hook whose detour tail-calls the original, next to a plain
   call and a call of the trampoline itself. Prints ns per call and the ratios to the plain call;
   the three are measured alternately in one run, best of several rounds. Also prints what one
   enable plus disable costs (each freezes the process's other threads once), measured in every
   round after the calls: median, min and max over the rounds. compare.py runs two builds of it
   alternately and prints the ratio of their switch costs round by round.

   And how many threads a second get to start (reach their first instruction, then end) while
   this thread switches the hook on and off without pause, beside the same figure with no
   switching, both measured in every round: a switch holds the loader's lock, which a starting
   thread needs, so this shows whether one waits for one switch or for the whole run. Every
   figure is also printed as a key=value line. */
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
#define START_WINDOW_S 0.5 /* how long thread starts are counted, with and without switching */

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

/* Thread starts: one thread at a time, each awaited before the next. */
static volatile LONG starts, stop_starting;

static DWORD WINAPI started(void *unused)
{
    (void)unused;
    InterlockedIncrement(&starts);
    return 0;
}

static DWORD WINAPI start_threads(void *unused)
{
    (void)unused;
    while (!stop_starting) {
        HANDLE h = CreateThread(NULL, 0, started, NULL, 0, NULL);
        if (!h)
            return 1;
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
    return 0;
}

/* Thread starts a second over START_WINDOW_S, switching the hook all the while when switching;
   *switch_pairs gets the enable + disable pairs made meanwhile. */
static double starts_per_second(BOOL switching, long *switch_pairs)
{
    starts = 0;
    stop_starting = 0;
    HANDLE starter = CreateThread(NULL, 0, start_threads, NULL, 0, NULL);
    LARGE_INTEGER begin;
    QueryPerformanceCounter(&begin);
    LONG starts_at_begin = starts;
    long pairs = 0;
    double elapsed;
    while ((elapsed = seconds_since(&begin)) < START_WINDOW_S) {
        if (!switching) {
            Sleep(1);
            continue;
        }
        MH_EnableHook((void *)bench_target);
        MH_DisableHook((void *)bench_target);
        pairs++;
    }
    LONG counted = starts - starts_at_begin;
    stop_starting = 1;
    WaitForSingleObject(starter, INFINITE);
    CloseHandle(starter);
    *switch_pairs = pairs;
    return counted / elapsed;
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
    double starts_idle[ROUNDS], starts_switching[ROUNDS], pairs_switching[ROUNDS];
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

        long pairs;
        if (round % 2) {
            starts_switching[round] = starts_per_second(TRUE, &pairs);
            pairs_switching[round] = pairs / START_WINDOW_S;
            starts_idle[round] = starts_per_second(FALSE, &pairs);
        } else {
            starts_idle[round] = starts_per_second(FALSE, &pairs);
            starts_switching[round] = starts_per_second(TRUE, &pairs);
            pairs_switching[round] = pairs / START_WINDOW_S;
        }
    }
    MH_Uninitialize();
    qsort(switch_us, ROUNDS, sizeof switch_us[0], by_value);
    qsort(starts_idle, ROUNDS, sizeof starts_idle[0], by_value);
    qsort(starts_switching, ROUNDS, sizeof starts_switching[0], by_value);
    qsort(pairs_switching, ROUNDS, sizeof pairs_switching[0], by_value);

    printf("hook_overhead: %d calls per measurement, best of %d rounds\n", CALLS, ROUNDS);
    printf("  plain call:               %6.2f ns/call\n", plain);
    printf("  through the trampoline:   %6.2f ns/call  (%.2fx plain)\n", through_trampoline, through_trampoline / plain);
    printf("  hooked, detour tail-calls:%6.2f ns/call  (%.2fx plain, +%.2f ns)\n", hooked, hooked / plain, hooked - plain);
    printf("  enable + disable:         %6.0f us per pair, median of %d rounds (min %.0f, max %.0f; %d pairs a "
           "round, no other threads)\n",
           switch_us[ROUNDS / 2], ROUNDS, switch_us[0], switch_us[ROUNDS - 1], SWITCHES);
    printf("  thread starts, no switching:      %7.1f /s, median of %d rounds (min %.1f, max %.1f)\n",
           starts_idle[ROUNDS / 2], ROUNDS, starts_idle[0], starts_idle[ROUNDS - 1]);
    printf("  thread starts, switching non-stop:%7.1f /s, median of %d rounds (min %.1f, max %.1f; "
           "%.0f pairs/s meanwhile, median)\n",
           starts_switching[ROUNDS / 2], ROUNDS, starts_switching[0], starts_switching[ROUNDS - 1],
           pairs_switching[ROUNDS / 2]);
    printf("plain_call_ns=%.2f\ntrampoline_call_ns=%.2f\nhooked_call_ns=%.2f\n", plain, through_trampoline, hooked);
    printf("switch_pair_us_min=%.1f\nswitch_pair_us_median=%.1f\nswitch_pair_us_max=%.1f\n", switch_us[0],
           switch_us[ROUNDS / 2], switch_us[ROUNDS - 1]);
    printf("thread_starts_idle_per_s_min=%.1f\nthread_starts_idle_per_s_median=%.1f\nthread_starts_idle_per_s_max=%.1f\n",
           starts_idle[0], starts_idle[ROUNDS / 2], starts_idle[ROUNDS - 1]);
    printf("thread_starts_switching_per_s_min=%.1f\nthread_starts_switching_per_s_median=%.1f\n"
           "thread_starts_switching_per_s_max=%.1f\n",
           starts_switching[0], starts_switching[ROUNDS / 2], starts_switching[ROUNDS - 1]);
    printf("switch_pairs_per_s_while_starting_median=%.0f\n", pairs_switching[ROUNDS / 2]);
    return 0;
}
