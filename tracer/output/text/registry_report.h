#pragma once
// The registry's report: live tracked blocks aggregated by allocation site, class and state.
#include <string>
#include <vector>

#include "tracer/registry/registry.h"

class SiteNames;

// How a report groups its blocks: by allocation site (the default), by the whole allocation
// stack, or by script identity; each with the class and the state.
enum class ReportBy { site, stack, script };

struct ReportScope {
  unsigned generation;        // the registry's generation at the copy
  unsigned since;             // the first generation reported (generation unless a mark was given)
  bool since_mark = false;    // `since` came from the command's mark argument
  std::string mark_label;     // that mark's label, as given
  ReportBy by = ReportBy::site;
  std::size_t stacks_not_stored = 0;   // shown when grouping by stack, if any
  bool by_reach = false;      // a reach column, and groups apart by it (once a scan has run)
};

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
// covers every record, shown or not. A block without a class shows "-"; classes read as people
// read them (tracer/attribution/identity/class_names.h). Sorts `records`.
//
// Since a mark, the first line names the generations covered and the mark:
//   Zelvin registry report, generations 1 to 3 (since mark 1 "warm up"): 2 of 2 rows, largest total first
// Once a scan has run (by_reach), a `reach` column follows the state: what the latest scan found
// of the group's blocks (tracer/attribution/identity/reach.h), and groups differ by it too.
// By stack, the last column holds the frames, innermost first, one blank apart; by script, the
// last two the script class and the script name. Names from the game follow the rule of names
// (tracer/base/name_text.h).
std::vector<std::string> report_lines(std::vector<alloc_struct>& records, const ReportScope& scope, int rows,
                                      SiteNames& sites);
