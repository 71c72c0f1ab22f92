#pragma once
// What the latest reachability scan (tracer/scan/reach_scan.h) found of a tracked block, kept in
// two bits of its record until the next scan. A block allocated since (or never scanned) is
// `unscanned`. Whether a held block was reached only through pointers into its middle is kept in
// the scan's own snapshot, beside what marked it first.
#include "rules/reach_states.h"   // the findings' names, generated from rules/reach_states.tsv

enum class Reach : unsigned {
  unscanned = 0,           // "-"
  held = 1,                // "held", or "held (interior)"
  lost = 2,                // "lost": no pointer reaches it
  lost_held_by_lost = 3,   // "lost, held by lost": reached only from lost blocks
};

// The names the console, the saved registry's `reach` column, the reader and the page show.
constexpr const char* reach_name(Reach reach, bool interior) {
  switch (reach) {
    case Reach::held: return kReachNames[interior ? 2 : 1];
    case Reach::lost: return kReachNames[3];
    case Reach::lost_held_by_lost: return kReachNames[4];
    default: return kReachNames[0];
  }
}
