/*
 * Turns a copied record's reach into display text.
 */
#include "tracer/scan/reach_text.h"

#include "tracer/scan/reach_scan.h"

// A held block the latest scan lacks counts as not interior.
const char* reach_text(const alloc_struct& r) {
  Reach reach = static_cast<Reach>(r.reach);
  ScanDetail d;
  bool interior = reach == Reach::held && scan_detail(r.address, d) && d.interior;
  return reach_name(reach, interior);
}
