#pragma once
// The registry's report: live tracked blocks aggregated by allocation site, class and state.
#include <string>
#include <vector>

#include "tracer/registry/registry.h"

class SiteNames;

// The report's console lines (no line ends) for `records`, the live blocks of `generation`:
//
//   Zelvin registry report, generation 1: 2 of 3 rows, largest total first
//      count        bytes  state    class                          site
//          2          144  removed  .?AVScriptObject@@             zelvin_host.exe+0x1a2b
//          3           96  block    -                              zelvin_host.exe+0x1c00
//          6          312  total
//
// One row per (site, class, state) with its block count and total bytes, largest total first
// (then larger count, then state, class and site), at most `rows` of them; the total line
// covers every record, shown or not. A block without a class shows "-". Sorts `records`.
std::vector<std::string> report_lines(std::vector<alloc_struct>& records, unsigned generation, int rows,
                                      SiteNames& sites);
