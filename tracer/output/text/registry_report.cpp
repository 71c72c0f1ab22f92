/*
 * Turns a list of block records into the text lines of a report. The records are sorted so that
 * equal ones form runs, each run is summed, and its sums are added to rows keyed by readable text.
 * The rows are then ordered by size, cut to the requested number and printed under a heading that
 * uses the same column widths. Grouping works on raw pointers and ids, so the costlier text
 * lookups run once per run, not once per record.
 */
#include "tracer/output/text/registry_report.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "tracer/attribution/frames/allocation_stacks.h"
#include "tracer/attribution/identity/class_names.h"
#include "tracer/attribution/frames/site_names.h"
#include "tracer/output/text/registry_rows.h"
#include "tracer/output/text/string_format.h"
#include "tracer/scan/reach_text.h"

namespace {

struct Totals {
  unsigned long long count = 0;
  unsigned long long bytes = 0;
};

// Rows are keyed by the class's text, so two type records of one name share a row; by site the
// place is the site's address (its name comes last), by stack or script the place is its text.
using RowKey = std::tuple<const void*, std::string, std::string, BlockState, std::string>;

}  // namespace

std::vector<std::string> report_lines(std::vector<alloc_struct>& records, const ReportScope& scope, int rows,
                                      SiteNames& sites) {
  const ReportBy by = scope.by;
  const bool by_reach = scope.by_reach;
  auto reach_of = [&](const alloc_struct& r) { return by_reach ? reach_text(r) : ""; };
  // Records of one group lie together after the sort, so the map below sees one entry per group
  // instead of one per record.
  auto group = [by](const alloc_struct& r) {
    // Fields that the chosen grouping doesn't use are set to null or 0, so they can't split a
    // group.
    const void* place = by == ReportBy::site ? r.site : nullptr;
    std::uint32_t stack = by == ReportBy::stack ? r.stack : 0;
    // A record with stack 0 falls back on its site; without this, such blocks from different sites
    // would merge into one run and show the first one's place.
    const void* site = by == ReportBy::stack && !stack ? r.site : nullptr;
    const char* name = by == ReportBy::script ? r.script_name : nullptr;
    const char* script_class = by == ReportBy::script ? r.script_class : nullptr;
    // The names are compared as pointers, not as text. Equal texts at two addresses give two runs
    // here, which the text key in totals joins again.
    return std::make_tuple(place, stack, site, name, script_class, r.class_name, state_of(r), r.reach);
  };
  std::sort(records.begin(), records.end(),
            [&](const alloc_struct& a, const alloc_struct& b) { return group(a) < group(b); });
  std::map<RowKey, Totals> totals;
  Totals all;
  for (std::size_t i = 0; i < records.size();) {
    Totals t;
    std::size_t j = i;
    // The record at i always matches itself, so j ends past i and the outer loop moves on.
    for (; j < records.size() && group(records[j]) == group(records[i]); ++j) {
      ++t.count;
      t.bytes += records[j].length;
    }
    // Held blocks part by whether only interior pointers reached them, which the scan keeps.
    std::map<std::string, Totals> by_text;
    for (std::size_t k = i; k < j; ++k) {
      // Without by_reach each record yields the same text, so the run stays in one part.
      Totals& part = by_text[reach_of(records[k])];
      ++part.count;
      part.bytes += records[k].length;
    }
    const alloc_struct& r = records[i];
    std::string place;
    if (by == ReportBy::stack) place = stack_text(r.stack, r.site, sites);
    if (by == ReportBy::script) {
      place = class_text(r.script_class);
      // The tab keeps class and name apart inside one key string until the row is printed, where
      // each gets its own column.
      place = (place.empty() ? "-" : place) + "\t" + (r.script_name ? class_text(r.script_name) : "");
    }
    std::string cls = readable_class_name(class_text(r.class_name).c_str());
    for (const auto& [text, part] : by_text) {
      // Adds instead of assigning, because several runs can meet in one row: 2 blocks of 64 bytes
      // in total and 1 of 32 under the same class text become 3 blocks and 96 bytes.
      Totals& row = totals[RowKey(by == ReportBy::site ? r.site : nullptr, place, cls, state_of(r), text)];
      row.count += part.count;
      row.bytes += part.bytes;
    }
    all.count += t.count;
    all.bytes += t.bytes;
    i = j;
  }

  // The map is ordered by key, so its rows are copied out to be sorted by their totals.
  std::vector<std::pair<RowKey, Totals>> order(totals.begin(), totals.end());
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second.bytes != b.second.bytes) return a.second.bytes > b.second.bytes;
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    // Rows equal in bytes and count fall back on the key parts, so their order doesn't hang on the
    // sort. The ranks are named variables because std::tie binds to lvalues.
    unsigned rank_a = state_rank(std::get<3>(a.first)), rank_b = state_rank(std::get<3>(b.first));
    return std::tie(rank_a, std::get<4>(a.first), std::get<2>(a.first), std::get<0>(a.first), std::get<1>(a.first)) <
           std::tie(rank_b, std::get<4>(b.first), std::get<2>(b.first), std::get<0>(b.first), std::get<1>(b.first));
  });
  // A negative limit is raised to 0 before the cast, which would otherwise turn it into a huge
  // count. With 3 rows, a limit of 2 shows 2 and -1 shows none.
  std::size_t shown = std::min(order.size(), static_cast<std::size_t>(std::max(rows, 0)));

  std::vector<std::string> lines;
  std::string counts = std::to_string(shown) + " of " + std::to_string(order.size()) + " rows, largest total first";
  if (!scope.since_mark) {
    lines.push_back(string_format("Zelvin registry report, generation %u: %s", scope.generation, counts.c_str()));
  } else {
    // An empty label also drops its leading blank and quotes.
    std::string label = class_text(scope.mark_label.c_str());
    lines.push_back(string_format("Zelvin registry report, generations %u to %u (since mark %u%s%s%s): %s", scope.since,
                           scope.generation, scope.since, label.empty() ? "" : " \"", label.c_str(),
                           label.empty() ? "" : "\"", counts.c_str()));
  }
  // The script heading is spaced to match the "%-20s %s" used for its rows: the name starts at
  // offset 21 in both.
  const char* last = by == ReportBy::site ? "site" : by == ReportBy::stack ? "stack" : "script class         script name";
  if (by_reach)
    lines.push_back(string_format("%8s %12s  %-8s %-18s %-30s %s", "count", "bytes", "state", "reach", "class", last));
  else
    lines.push_back(string_format("%8s %12s  %-8s %-30s %s", "count", "bytes", "state", "class", last));
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& [key, t] = order[i];
    const std::string& cls = std::get<2>(key);
    // By site, names are looked up only for the rows shown.
    std::string where = by == ReportBy::site ? sites.name(std::get<0>(key)) : std::get<1>(key);
    if (by == ReportBy::script) {
      std::size_t tab = where.find('\t');
      std::string name = where.substr(tab + 1);
      where = string_format("%-20s %s", where.substr(0, tab).c_str(), name.empty() ? "-" : name.c_str());
    }
    if (by_reach)
      lines.push_back(string_format("%8s %12s  %-8s %-18s %-30s %s", std::to_string(t.count).c_str(),
                                    std::to_string(t.bytes).c_str(), state_name(std::get<3>(key)),
                                    std::get<4>(key).c_str(), cls.empty() ? "-" : cls.c_str(), where.c_str()));
    else
      lines.push_back(string_format("%8s %12s  %-8s %-30s %s", std::to_string(t.count).c_str(), std::to_string(t.bytes).c_str(),
                             state_name(std::get<3>(key)), cls.empty() ? "-" : cls.c_str(), where.c_str()));
  }
  // Summed over the runs before the cut, so it can exceed the sum of the rows above it.
  lines.push_back(string_format("%8s %12s  total", std::to_string(all.count).c_str(), std::to_string(all.bytes).c_str()));
  if (by == ReportBy::stack && scope.stacks_not_stored)
    lines.push_back(string_format("%8s stacks could not be stored (the stack table is full): their blocks show \"?\"",
                           std::to_string(scope.stacks_not_stored).c_str()));
  return lines;
}
