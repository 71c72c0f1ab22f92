// The reachability scan's console commands: objectRegistryScan and objectRegistryHeldBy. The scan
// runs on a thread of its own while the calling thread waits, so that the game's thread that ran
// the command is paused and read like every other; everything is printed after it.
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "hostbind/code/symbols.h"
#include "tracer/attribution/class_names.h"
#include "tracer/attribution/site_names.h"
#include "tracer/base/mapped_text.h"
#include "tracer/commands/arguments.h"
#include "tracer/commands/leak_commands.h"
#include "tracer/output/registry_report.h"
#include "tracer/output/registry_rows.h"
#include "tracer/output/string_format.h"
#include "tracer/scan/reach_scan.h"
#include "tracer/state/tracer_state.h"

namespace {

// Reports the blocks nothing reaches any more, and the chain that keeps a given block held.
// TS_scan checks its arguments, has a ScanJob filled on the worker thread, then filters a copy of
// the registry's records by the reach set on them. TS_held_by runs no scan: it needs an earlier
// one, follows that scan's links and asks the registry afresh what each block is. Both build their
// report lines in full before printing them, and both return a count, with 0 also standing for a
// refusal.
constexpr int kDefaultRows = 20;

// Lives on the waiting thread's stack and is filled by the scan thread, so it must outlive that
// thread.
struct ScanJob {
  ScanFigures figures;
  ScanOutcome outcome = ScanOutcome::no_memory;
};

DWORD WINAPI scan_thread(void* arg) {
  auto* job = static_cast<ScanJob*>(arg);
  // The outcome travels back in the job; the thread's exit code is not read.
  job->outcome = run_reach_scan(job->figures);
  return 0;
}

// A scan on a thread of its own; without one (the system refuses a thread), none.
bool scan_apart(ScanJob& job) {
  HANDLE thread = CreateThread(nullptr, 256 * 1024, scan_thread, &job, 0, nullptr);
  if (!thread) return false;
  // The wait has no time limit because the thread writes into the caller's job: returning earlier
  // would leave it a dangling pointer.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

// TS_scan handles `done` before calling this, so the default covers only the remaining refusal.
const char* refusal(ScanOutcome outcome) {
  switch (outcome) {
    case ScanOutcome::no_memory: return "not enough memory for the scan's snapshot";
    case ScanOutcome::not_paused: return "a thread of the game could not be paused";
    case ScanOutcome::map_changed: return "the process's memory map outgrew the room kept for it";
    default: return "the plug-in is being unloaded";
  }
}

// Counts passed as text need no width-specific format; the temporary strings live until
// string_format returns.
std::string figures_line(const ScanFigures& f) {
  return string_format(
      "Zelvin scan: the game was paused %.1f ms (%u threads; the registry locked %.1f ms); read %s tracked blocks "
      "(%s of their %s bytes) and %s bytes of roots in %u regions",
      f.pause_ms, f.threads, f.locked_ms, std::to_string(f.blocks).c_str(), std::to_string(f.marked_bytes).c_str(),
      std::to_string(f.block_bytes).c_str(), std::to_string(f.root_bytes).c_str(), f.regions);
}

// `lost_in_scope` counts both kinds of lost block within the scope, whatever the row limit: 3 lost
// and 2 held by lost give 5.
std::string total_line(const ScanFigures& f, std::size_t lost_in_scope) {
  return string_format(
      "Zelvin scan total: %s lost blocks shown of %s lost (%s bytes) and %s lost, held by lost (%s bytes); %s held "
      "(%s of them interior)",
      std::to_string(lost_in_scope).c_str(), std::to_string(f.lost).c_str(), std::to_string(f.lost_bytes).c_str(),
      std::to_string(f.lost_by_lost).c_str(), std::to_string(f.lost_by_lost_bytes).c_str(),
      std::to_string(f.held).c_str(), std::to_string(f.interior).c_str());
}

}  // namespace

int TS_scan(unsigned int, int argc, const char** argv) {
  // A missing or empty first argument means 20 rows; 0 is allowed and leaves just the figures and
  // the total.
  int rows = argc > 1 && *argv[1] ? argument_int(argv[1]) : kDefaultRows;
  if (rows < 0) {
    tsh_BlPrintf("objectRegistryScan() - can't show a negative number of rows");
    return 0;
  }
  ReportScope scope;
  // The scope is parsed before the scan, so a refused argument never pauses the game.
  if (!report_scope_from("objectRegistryScan", argc, argv, scope)) return 0;
  ScanJob job;
  if (!scan_apart(job)) {
    tsh_BlPrintf("objectRegistryScan() - no thread for the scan: nothing changed");
    return 0;
  }
  if (job.outcome != ScanOutcome::done) {
    tsh_BlPrintf("objectRegistryScan() - %s: nothing changed", refusal(job.outcome));
    return 0;
  }
  scope.by_reach = true;
  std::vector<alloc_struct> records;
  std::vector<std::string> lines;
  unsigned generation = 0;
  // Stays false if the copy is refused or anything below throws, which selects the shorter report.
  bool made = false;
  try {
    fill_mark_label(scope);
    if (copy_records(scope.since, records, generation)) {
      std::vector<alloc_struct> lost;
      for (const alloc_struct& r : records)
        if (r.reach == static_cast<unsigned>(Reach::lost) || r.reach == static_cast<unsigned>(Reach::lost_held_by_lost))
          lost.push_back(r);
      // The swap keeps just the lost records without copying them again; the full copy is freed at
      // the end of this block.
      records.swap(lost);
      if (rows > 0) {
        SiteNames sites;
        lines = report_lines(records, scope, rows, sites);
      }
      made = true;
    }
  } catch (...) {
  }
  tsh_BlPrintf("%s", figures_line(job.figures).c_str());
  if (!made) {
    tsh_BlPrintf("objectRegistryScan() - not enough memory for the report (the scan's states are kept)");
    // With no filtered list to count, the result is the whole scan's lost total, regardless of
    // scope.
    return result_int(job.figures.lost + job.figures.lost_by_lost);
  }
  // Passed through "%s" so that a percent sign inside a name is not taken as a format.
  for (const std::string& line : lines) tsh_BlPrintf("%s", line.c_str());
  tsh_BlPrintf("%s", total_line(job.figures, records.size()).c_str());
  return result_int(records.size());
}

namespace {

// One block of a chain as people read it: an object by its script identity, a block by its site.
std::string identity(std::uint32_t address, SiteNames& sites) {
  // Copied out under the shard's lock, so the slower name lookups below run after it is released.
  std::optional<alloc_struct> row;
  {
    auto shard = tracer.shard_of(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)));
    if (!shard) return "?";
    const void* at = reinterpret_cast<void*>(static_cast<std::uintptr_t>(address));
    // Looked up by address now, so the text describes whatever block the registry holds there at
    // this moment.
    if (const BlockRecord* b = shard->find(at)) row = joined_record(at, *b, shard->object(at));
  }
  if (!row) return "(released since the scan)";
  MappedTexts texts;
  const char* cls = texts.check(row->class_name);
  // Without a class name that passes the check, the record is described as a plain block.
  if (cls) {
    std::string engine = readable_class_name(class_text(cls).c_str());
    std::string script = class_text(texts.check(row->script_class));
    std::string name = class_text(texts.check(row->script_name));
    return string_format("object %s%s%s%s%s, %u bytes from %s", engine.c_str(), script.empty() ? "" : " class ",
                         script.c_str(), name.empty() ? "" : " named ", name.c_str(), row->length,
                         sites.name(row->site).c_str());
  }
  return string_format("block of %u bytes from %s", row->length, sites.name(row->site).c_str());
}

}  // namespace

int TS_held_by(unsigned int, int, const char** argv) {
  // Base 0 accepts hexadecimal, decimal and octal: "0x1F", "31" and "037" all give 31. Text that
  // is no number gives 0.
  auto address = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 0));
  if (!scan_made()) {
    tsh_BlPrintf("objectRegistryHeldBy() - no scan yet: run objectRegistryScan() first");
    return 0;
  }
  std::vector<std::string> lines;
  std::size_t links = 0;
  try {
    std::vector<HeldByLink> chain = held_by_chain(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)));
    // An empty chain has two causes, told apart by whether the scan has a detail for this address.
    if (chain.empty()) {
      ScanDetail d;
      bool seen = scan_detail(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), d);
      tsh_BlPrintf("objectRegistryHeldBy() - 0x%08x: %s", address,
                   seen ? "the latest scan found it lost" : "no block the latest scan saw starts there");
      return 0;
    }
    SiteNames sites;
    links = chain.size();
    lines.push_back(string_format("Zelvin held-by chain of 0x%08x, from its root (%u links):", address, unsigned(links)));
    lines.push_back("  root " + root_name(chain.back().word));
    // The chain is stored from the asked block outwards, so it is walked backwards to print the
    // root first. Testing before the decrement keeps the unsigned index from wrapping: 3 links
    // visit 2, 1, 0.
    for (std::size_t i = chain.size(); i-- > 0;) {
      const HeldByLink& l = chain[i];
      // The next entry is the holder, so the word is shown as an offset into it: word 0x1010 in
      // block 0x1000 prints "+16 of 0x00001000". The last entry is held by a root and shows the
      // word's own address.
      std::string from = i + 1 < chain.size()
                             ? string_format("+%u of 0x%08x", l.word - chain[i + 1].block, chain[i + 1].block)
                             : string_format("0x%08x", l.word);
      lines.push_back(string_format("  -> 0x%08x %s (through the word at %s)", l.block, identity(l.block, sites).c_str(),
                                    from.c_str()));
    }
  } catch (...) {
    tsh_BlPrintf("objectRegistryHeldBy() - not enough memory for the chain");
    return 0;
  }
  for (const std::string& line : lines) tsh_BlPrintf("%s", line.c_str());
  return result_int(links);
}
