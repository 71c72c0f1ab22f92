#include "tracer/output/registry_report.h"

#include <algorithm>
#include <cstdarg>
#include <map>
#include <tuple>

#include "tracer/output/registry_rows.h"
#include "tracer/output/site_names.h"
#include "tracer/output/string_format.h"

namespace {

struct Totals {
  unsigned long long count = 0;
  unsigned long long bytes = 0;
};

// Rows are keyed by the class's text, so two type records of one name share a row.
using RowKey = std::tuple<const void*, std::string, BlockState>;

// A line of any length: a class name is as long as the module that defines the class made it.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    std::string line = vstring_format(format, args);
    va_end(args);
    return line;
  } catch (...) {
    va_end(args);
    throw;
  }
}

}  // namespace

std::vector<std::string> report_lines(std::vector<alloc_struct>& records, unsigned generation, int rows,
                                      SiteNames& sites) {
  // Records of one site, class pointer and state lie together after the sort, so the map below
  // sees one entry per group instead of one per record.
  auto group = [](const alloc_struct& r) { return std::make_tuple(r.site, r.class_name, state_of(r)); };
  std::sort(records.begin(), records.end(),
            [&](const alloc_struct& a, const alloc_struct& b) { return group(a) < group(b); });
  std::map<RowKey, Totals> totals;
  Totals all;
  for (std::size_t i = 0; i < records.size();) {
    Totals t;
    std::size_t j = i;
    for (; j < records.size() && group(records[j]) == group(records[i]); ++j) {
      ++t.count;
      t.bytes += records[j].length;
    }
    Totals& row = totals[RowKey(records[i].site, class_text(records[i].class_name), state_of(records[i]))];
    row.count += t.count;
    row.bytes += t.bytes;
    all.count += t.count;
    all.bytes += t.bytes;
    i = j;
  }

  std::vector<std::pair<RowKey, Totals>> order(totals.begin(), totals.end());
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    if (a.second.bytes != b.second.bytes) return a.second.bytes > b.second.bytes;
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    return std::tie(std::get<2>(a.first), std::get<1>(a.first), std::get<0>(a.first)) <
           std::tie(std::get<2>(b.first), std::get<1>(b.first), std::get<0>(b.first));
  });
  std::size_t shown = std::min(order.size(), static_cast<std::size_t>(std::max(rows, 0)));

  std::vector<std::string> lines;
  lines.push_back(format("Zelvin registry report, generation %u: %s of %s rows, largest total first", generation,
                         std::to_string(shown).c_str(), std::to_string(order.size()).c_str()));
  lines.push_back(format("%8s %12s  %-8s %-30s %s", "count", "bytes", "state", "class", "site"));
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& [key, t] = order[i];
    const std::string& cls = std::get<1>(key);
    lines.push_back(format("%8s %12s  %-8s %-30s %s", std::to_string(t.count).c_str(), std::to_string(t.bytes).c_str(),
                           state_name(std::get<2>(key)), cls.empty() ? "-" : cls.c_str(),
                           sites.name(std::get<0>(key)).c_str()));
  }
  lines.push_back(format("%8s %12s  total", std::to_string(all.count).c_str(), std::to_string(all.bytes).c_str()));
  return lines;
}
