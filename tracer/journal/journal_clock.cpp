/*
 * Reads the starting tick during dynamic initialization; earlier journal_clock() calls subtract
 * zero.
 */
#include "tracer/journal/journal_clock.h"

const DWORD journal_clock_origin = GetTickCount();
